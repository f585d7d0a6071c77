#!/usr/bin/env bash
# Programs that convert through the C library's iconv, nobody here wrote,
# reading and writing BIG5-HKSCS2004: PHP's iconv functions and stream
# filter, Perl's Text::Iconv, GLib's g_convert and GIOChannel through
# Python, git's working-tree-encoding and commit encoding, vim's ++enc and
# fileencodings, xmllint, man-db's manconv and groff's preconv. Each takes a
# Hong Kong text (HKSCS and plane-2 characters, second bytes of 0x5C) both
# ways, then damaged input with and without //IGNORE where the program
# passes a suffix on, which must come out as through the C library's own
# BIG5-HKSCS, errors included.
#
# The adapter is found as the environment says: GCONV_PATH, or the
# system-wide install (run under in_system_install.sh).
#
# Usage: clients_test.sh TEXT_UTF8 WORK_DIR
# Runs the clients that are installed; exits 77 (skipped), naming the
# missing ones, when some are not and the others passed.
set -euo pipefail
text=$1 work=$2
ADAPTER=BIG5-HKSCS2004
C_LIBRARY=BIG5-HKSCS
SKIP=77
# A client that loops (as one did on a conversion that failed with EBADF)
# fails instead.
LIMIT="timeout 20"
PYTHON=/usr/bin/python3
MANCONV=/usr/libexec/man-db/manconv

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$work" && mkdir -p "$work"
cp "$text" "$work/text.utf8"
text="$work/text.utf8"
big5="$work/text.big5"
iconv -f UTF-8 -t "$C_LIBRARY" "$text" >"$big5"
# Damaged: a byte that begins no character and a lead byte before an
# ASCII one; cut off: a lead byte at the end. Into BIG5-HKSCS, a character
# that neither table holds and a byte that begins no UTF-8 character.
damaged="$work/damaged.big5"
{ head -n 3 "$big5"; printf '\xff'; sed -n 4,8p "$big5"; printf '\x81\x30'; tail -n +9 "$big5"; } >"$damaged"
cut_off="$work/cut-off.big5"
{ cat "$big5"; printf '\xa4'; } >"$cut_off"
damaged_utf8="$work/damaged.utf8"
{ head -n 3 "$text"; printf '\xe0\xb8\x81'; sed -n 4,8p "$text"; printf '\xff'; tail -n +9 "$text"; } >"$damaged_utf8"

# --- the clients: NAME_decode ENC SUFFIX IN OUT converts IN from ENC into
# UTF-8 (with SUFFIX, where the client passes one on); NAME_encode ENC
# SUFFIX IN OUT from UTF-8 into ENC. Their status is the client's.

php_decode() {
  $LIMIT php -r '$r = @iconv($argv[1], $argv[2], file_get_contents($argv[3]));
    if ($r === false) exit(3); echo $r;' -- "$1" "UTF-8$2" "$3" >"$4"
}
php_encode() {
  $LIMIT php -r '$r = @iconv($argv[1], $argv[2], file_get_contents($argv[3]));
    if ($r === false) exit(3); echo $r;' -- UTF-8 "$1$2" "$3" >"$4"
}
php_filter() {
  $LIMIT php -r '$f = fopen($argv[3], "r");
    stream_filter_append($f, "convert.iconv." . $argv[1] . "/" . $argv[2]);
    echo stream_get_contents($f);' -- "$1" "$2" "$3" >"$4" 2>/dev/null
}
php_filter_decode() { php_filter "$1" UTF-8 "$3" "$4"; }
php_filter_encode() { php_filter UTF-8 "$1" "$3" "$4"; }

perl_iconv() {
  $LIMIT perl -MText::Iconv -e 'Text::Iconv->raise_error(0);
    my $c = Text::Iconv->new($ARGV[0], $ARGV[1]) or exit 4;
    open my $f, "<:raw", $ARGV[2] or exit 4;
    local $/;
    my $r = $c->convert(<$f>);
    exit 3 unless defined $r;
    binmode STDOUT;
    print $r;' "$1" "$2" "$3" >"$4"
}
perl_decode() { perl_iconv "$1" "UTF-8$2" "$3" "$4"; }
perl_encode() { perl_iconv UTF-8 "$1$2" "$3" "$4"; }

glib_convert() {
  $LIMIT "$PYTHON" -c 'import sys
from gi.repository import GLib
data = open(sys.argv[3], "rb").read()
try:
    out = GLib.convert(data, sys.argv[2], sys.argv[1])[0]
except GLib.Error:
    sys.exit(3)
sys.stdout.buffer.write(bytes(out))' "$1" "$2" "$3" >"$4"
}
glib_decode() { glib_convert "$1" "UTF-8$2" "$3" "$4"; }
glib_encode() { glib_convert UTF-8 "$1$2" "$3" "$4"; }

giochannel_decode() {
  $LIMIT "$PYTHON" -c 'import sys
from gi.repository import GLib
channel = GLib.IOChannel.new_file(sys.argv[2], "r")
channel.set_encoding(sys.argv[1])
try:
    data = channel.read_to_end()[1]
except GLib.Error:
    sys.exit(3)
sys.stdout.buffer.write(bytes(data))' "$1" "$3" >"$4"
}
giochannel_encode() {
  $LIMIT "$PYTHON" -c 'import sys
from gi.repository import GLib
data = open(sys.argv[2], "rb").read()
channel = GLib.IOChannel.new_file(sys.argv[3], "w")
channel.set_encoding(sys.argv[1])
try:
    channel.write_chars(data, -1)
    channel.shutdown(True)
except GLib.Error:
    sys.exit(3)' "$1" "$3" "$4"
}

# git converts a file of working-tree-encoding into UTF-8 when it is
# added, and back when it is checked out; a commit message of
# i18n.commitEncoding is shown in UTF-8 by git log --encoding.
git_repo() {
  rm -rf "$1" && git init -q "$1"
  git -C "$1" config user.email client@test
  git -C "$1" config user.name client
}
git_decode() {
  local repo="$4.repo"
  git_repo "$repo"
  echo "*.txt working-tree-encoding=$1" >"$repo/.gitattributes"
  cp "$3" "$repo/text.txt"
  $LIMIT git -C "$repo" add .gitattributes text.txt 2>/dev/null || return 3
  git -C "$repo" cat-file blob :text.txt >"$4"
}
git_encode() {
  local repo="$4.repo"
  git_repo "$repo"
  cp "$3" "$repo/text.txt"
  git -C "$repo" add text.txt && git -C "$repo" commit -q -m text
  echo "*.txt working-tree-encoding=$1" >"$repo/.gitattributes"
  rm "$repo/text.txt"
  $LIMIT git -C "$repo" checkout -- text.txt 2>/dev/null || return 3
  cat "$repo/text.txt" >"$4"
}
git_commit_message() {
  local repo="$work/git-message.repo"
  git_repo "$repo"
  head -n 1 "$big5" >"$work/message.big5"
  git -C "$repo" -c i18n.commitEncoding="$ADAPTER" commit -q --allow-empty \
    -F "$work/message.big5"
  git -C "$repo" log -1 --format=%B --encoding=UTF-8 | head -n 1 | cmp -s - <(head -n 1 "$text") ||
    fail "git: the commit message in $ADAPTER, shown in UTF-8"
}

# vim's commands take file names unquoted: it runs in the folder of the
# files, which have names without spaces.
vim_convert() {
  (cd "$work" && $LIMIT vim -u NONE -i NONE -n -N -es '+set encoding=utf-8' \
    "+e ++enc=$1 $(basename "$3")" "+w! ++enc=$2 $(basename "$4")" '+q!' </dev/null >/dev/null 2>&1)
}
vim_decode() { vim_convert "$1" utf-8 "$3" "$4"; }
vim_encode() { vim_convert utf-8 "$1" "$3" "$4"; }
vim_fileencodings() {
  (cd "$work" && $LIMIT vim -u NONE -i NONE -n -N -es '+set encoding=utf-8' \
    "+set fileencodings=$ADAPTER" "+e $(basename "$big5")" "+w! ++enc=utf-8 vim-fileencodings.utf8" \
    '+q!' </dev/null >/dev/null 2>&1)
  cmp -s "$work/vim-fileencodings.utf8" "$text" || fail "vim: fileencodings=$ADAPTER"
}

# xmllint re-encodes a document whose declaration names its encoding: the
# text as the one element of a document, and back out of the document it
# writes.
xml_document() {
  { echo "<?xml version=\"1.0\" encoding=\"$1\"?>"; echo "<p>"; cat "$2"; echo "</p>"; } >"$3"
}
xmllint_convert() {
  local status=0
  xml_document "$1" "$3" "$4.xml"
  $LIMIT xmllint --encode "$2" "$4.xml" 2>/dev/null >"$4.xml.out" || status=3
  sed '1,2d;$d' "$4.xml.out" >"$4"
  return $status
}
xmllint_decode() { xmllint_convert "$1" UTF-8 "$3" "$4"; }
xmllint_encode() { xmllint_convert UTF-8 "$1" "$3" "$4"; }

manconv_decode() { $LIMIT "$MANCONV" -f "$1" -t UTF-8 <"$3" >"$4" 2>/dev/null; }
manconv_encode() { $LIMIT "$MANCONV" -f UTF-8 -t "$1" <"$3" >"$4" 2>/dev/null; }

# preconv reads its input into groff's escapes; it writes nothing back.
preconv_decode() { $LIMIT preconv -e "$1" "$3" >"$4" 2>/dev/null; }

# --- the checks

# outcome CLIENT DIRECTION ENC SUFFIX IN: runs it; prints where its output
# is and its status.
outcome() {
  local out="$work/$1.$2.$3${4//\//_}.$(basename "$5")"
  local status=0
  : >"$out"
  "$1_$2" "$3" "$4" "$5" "$out" || status=$?
  echo "$out $status"
}

# same_as_c_library CLIENT DIRECTION SUFFIX IN: the adapter gives what the
# C library's BIG5-HKSCS gives, output and status.
same_as_c_library() {
  local ours theirs
  read -r -a ours <<<"$(outcome "$1" "$2" "$ADAPTER" "$3" "$4")"
  read -r -a theirs <<<"$(outcome "$1" "$2" "$C_LIBRARY" "$3" "$4")"
  [ "${ours[1]}" = "${theirs[1]}" ] ||
    fail "$1 $2$3 of $(basename "$4"): status ${ours[1]}, through $C_LIBRARY ${theirs[1]}"
  cmp -s "${ours[0]}" "${theirs[0]}" ||
    fail "$1 $2$3 of $(basename "$4"): not what $C_LIBRARY gives"
}

# check CLIENT GIVES_BACK PASSES_SUFFIXES
check() {
  local client=$1 gives_back=$2 suffixes=("")
  [ "$3" = yes ] && suffixes+=(//IGNORE)
  local read
  read -r -a read <<<"$(outcome "$client" decode "$ADAPTER" "" "$big5")"
  [ "${read[1]}" = 0 ] || fail "$client: reading $ADAPTER failed (status ${read[1]})"
  if [ "$client" = preconv ]; then
    same_as_c_library preconv decode "" "$big5"
  else
    cmp -s "${read[0]}" "$text" || fail "$client: reading $ADAPTER"
  fi
  for suffix in "${suffixes[@]}"; do
    same_as_c_library "$client" decode "$suffix" "$damaged"
    same_as_c_library "$client" decode "$suffix" "$cut_off"
  done
  [ "$gives_back" = yes ] || return 0
  local written
  read -r -a written <<<"$(outcome "$client" encode "$ADAPTER" "" "$text")"
  [ "${written[1]}" = 0 ] || fail "$client: writing $ADAPTER failed (status ${written[1]})"
  cmp -s "${written[0]}" "$big5" || fail "$client: writing $ADAPTER"
  for suffix in "${suffixes[@]}"; do
    same_as_c_library "$client" encode "$suffix" "$damaged_utf8"
  done
}

missing=()
ran=()
# client NAME PACKAGE COMMAND: runs the check when COMMAND is there.
client() {
  local name=$1 package=$2 command=$3
  shift 3
  if ! "$command" >/dev/null 2>&1; then
    missing+=("$package")
    return
  fi
  "$@"
  ran+=("$name")
}

has() { command -v "$1"; }
has_php_iconv() { php -r 'exit(function_exists("iconv") ? 0 : 1);'; }
has_text_iconv() { perl -MText::Iconv -e 1; }
has_gi() { "$PYTHON" -c 'from gi.repository import GLib'; }
has_manconv() { [ -x "$MANCONV" ]; }
has_git() { has git; }
has_vim() { vim --version | grep -q '+iconv'; }
has_xmllint() { has xmllint; }
has_preconv() { has preconv; }
php_checks() { check php yes yes && check php_filter yes no; }
glib_checks() { check glib yes yes && check giochannel yes no; }
git_checks() { check git yes no && git_commit_message; }
vim_checks() { check vim yes no && vim_fileencodings; }

client PHP php-cli has_php_iconv php_checks
client Text::Iconv libtext-iconv-perl has_text_iconv check perl yes yes
client GLib python3-gi has_gi glib_checks
client git git has_git git_checks
client vim vim has_vim vim_checks
client xmllint libxml2-utils has_xmllint check xmllint yes no
client manconv man-db has_manconv check manconv yes no
client preconv groff-base has_preconv check preconv no no

echo "converted as the C library's $C_LIBRARY does: ${ran[*]:-none}"
if [ ${#missing[@]} -gt 0 ]; then
  echo "skipped: not installed: ${missing[*]}"
  exit $SKIP
fi
