#!/usr/bin/env bash
# The system-wide install (run by in_system_install.sh, with no GCONV_PATH):
# iconv(1) and iconv(3) (iconv_pipe) into and out of each codeset, where
# one conversion must give what two give through UTF-8, output and success
# alike.
#
# Usage: system_install_test.sh ICONV_PIPE TEXT_UTF8 WORK_DIR
set -euo pipefail
pipe=$1 text=$2 work=$3
CODESETS=(UTF-16LE UTF-16 UTF-32 UCS-2 GB18030 ISO-8859-1//TRANSLIT BIG5-HKSCS)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ -z "${GCONV_PATH:-}" ] || fail "GCONV_PATH is set: the module cache would not be read"
rm -rf "$work" && mkdir -p "$work"

# convert TOOL FROM TO IN OUT: 0 when the whole input was converted.
convert() {
  local tool=$1 from=$2 to=$3 in=$4 out=$5
  if [ "$tool" = iconv ]; then
    iconv -f "$from" -t "$to" "$in" >"$out" 2>/dev/null
  else
    "$pipe" "$from" "$to" <"$in" >"$out" 2>/dev/null
  fi
}

# one_and_two TOOL FROM TO IN: FROM to TO in one conversion, and in two
# through UTF-8.
one_and_two() {
  local tool=$1 from=$2 to=$3 in=$4 name
  name="$work/$tool.${from//\//_}.${to//\//_}"
  local one=0 first=0 second=0
  convert "$tool" "$from" "$to" "$in" "$name.one" || one=$?
  convert "$tool" "$from" UTF-8 "$in" "$name.utf8" || first=$?
  convert "$tool" UTF-8 "$to" "$name.utf8" "$name.two" || second=$?
  cmp -s "$name.one" "$name.two" || fail "$tool from $from to $to: not what two conversions give"
  [ "$one" -ne 0 ] || [ "$first$second" = 00 ] ||
    fail "$tool from $from to $to succeeded, through UTF-8 it fails"
  [ "$one" -eq 0 ] || [ "$first$second" != 00 ] ||
    fail "$tool from $from to $to failed (status $one), through UTF-8 it succeeds"
  [ -s "$name.one" ] || fail "$tool from $from to $to wrote nothing"
}

big5="$work/text.big5"
iconv -f UTF-8 -t BIG5-HKSCS "$text" >"$big5"
for tool in iconv pipe; do
  convert "$tool" BIG5-HKSCS2004 UTF-8 "$big5" "$work/$tool.utf8" ||
    fail "$tool from BIG5-HKSCS2004 to UTF-8 failed"
  cmp -s "$work/$tool.utf8" "$text" || fail "$tool from BIG5-HKSCS2004 to UTF-8"
  convert "$tool" UTF-8 BIG5-HKSCS2004 "$text" "$work/$tool.big5" ||
    fail "$tool from UTF-8 to BIG5-HKSCS2004 failed"
  cmp -s "$work/$tool.big5" "$big5" || fail "$tool from UTF-8 to BIG5-HKSCS2004"
  for codeset in "${CODESETS[@]}"; do
    plain=${codeset%%//*}
    suffix=${codeset#"$plain"}
    one_and_two "$tool" BIG5-HKSCS2004 "$codeset" "$big5"
    # The text in the codeset, as much of it as the codeset holds, and
    # for ISO-8859-1 letters that BIG5-HKSCS:2004 lacks.
    source="$work/text.$plain"
    iconv -c -f UTF-8 -t "$plain" "$text" >"$source" || true
    [ "$plain" != ISO-8859-1 ] || printf 'caf\xe9 \xe4 \xdf \xab\xbb \xbd\n' >>"$source"
    one_and_two "$tool" "$plain" "BIG5-HKSCS2004$suffix" "$source"
  done
done
echo "the system-wide install converts every codeset both ways as two conversions through UTF-8 do"
