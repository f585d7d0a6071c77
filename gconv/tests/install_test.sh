#!/usr/bin/env bash
# The two installs. `cmake --install` into a scratch prefix: the adapter
# and its gconv-modules file in P/lib/icv/gconv, which GCONV_PATH then
# makes iconv(1) use. The system-wide install into a scratch root: its
# gconv-modules.d file, read through GCONV_PATH, leads to the module, and
# the module cache that iconvconfig wrote there names the adapter and the
# UTF-8 of its one step (only the C library's own gconv folder is read
# through a cache).
# Usage: install_test.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1 source=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
expected="$work/notice.expected.utf8"
iconv -f UCS-4LE -t UTF-8 "$source/examples/notice.ucs4le" > "$expected"

cmake --install "$build" --prefix "$work/prefix" > /dev/null
gconv_dir=$(find "$work/prefix" -type d -path '*/icv/gconv')
[ "$gconv_dir" = "$work/prefix/lib/icv/gconv" ] || fail "installed into '$gconv_dir'"
[ -f "$gconv_dir/gconv-modules" ] || fail "no gconv-modules"
exports=$(nm -D --defined-only "$gconv_dir/BIG5-HKSCS2004.so" | awk '{print $3}' | sort | xargs)
[ "$exports" = "gconv gconv_end gconv_init" ] || fail "the adapter exports: $exports"
GCONV_PATH="$gconv_dir" iconv -f BIG5-HKSCS2004 -t UTF-8 "$source/examples/notice.big5" |
  cmp - "$expected" || fail "the installed adapter"

root="$work/root"
"$source/gconv/install-system.sh" "$build/gconv" "$root" > /dev/null
system_dir=$(dirname "$(find "$root" -name gconv-modules.cache)")
[ -f "$system_dir/BIG5-HKSCS2004.so" ] || fail "no module beside the cache in $system_dir"
GCONV_PATH="$system_dir" iconv -f BIG5-HKSCS:2004 -t UTF-8 "$source/examples/notice.big5" |
  cmp - "$expected" || fail "the system-wide install's conf file"
for name in 'BIG5-HKSCS2004//' 'BIG5HKSCS2004//' 'BIG5-HKSCS:2004//' 'ISO-10646/UTF8/' \
    'BIG5-HKSCS2004.so'; do
  strings "$system_dir/gconv-modules.cache" | grep -qxF "$name" || fail "the cache lacks $name"
done
echo "both installs as expected"
