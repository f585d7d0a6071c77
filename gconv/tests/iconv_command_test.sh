#!/usr/bin/env bash
# iconv(1) through the adapter, on the example texts and on a large file,
# set against the framework's modules converting the same text (icvconv)
# and the C library's own UCS-4LE and UTF-8 converters.
# Usage: iconv_command_test.sh GCONV_DIR EXAMPLES_DIR ICVCONV DATA_FILE WORK_DIR
set -euo pipefail
gconv_dir=$1 examples=$2 icvconv=$3 data_file=$4 work=$5
rm -rf "$work" && mkdir -p "$work" && cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
adapter_iconv() { GCONV_PATH="$gconv_dir" iconv "$@"; }

# The notice both ways.
iconv -f UCS-4LE -t UTF-8 "$examples/notice.ucs4le" > notice.expected.utf8
adapter_iconv -f BIG5-HKSCS2004 -t UTF-8 "$examples/notice.big5" > notice.utf8
cmp notice.utf8 notice.expected.utf8 || fail "notice into UTF-8"
adapter_iconv -f UTF-8 -t BIG5-HKSCS:2004 notice.utf8 > notice.big5
cmp notice.big5 "$examples/notice.big5" || fail "notice back from UTF-8"

# The damaged text: -c skips its illegal byte and succeeds, //IGNORE skips
# it and fails, and without either iconv stops at it.
"$icvconv" -c -f BIG5-HKSCS2004 -t UCS-4LE "$examples/damaged.big5" |
  iconv -f UCS-4LE -t UTF-8 > damaged.expected.utf8
adapter_iconv -c -f BIG5-HKSCS2004 -t UTF-8 "$examples/damaged.big5" > damaged.utf8 ||
  fail "-c exited $?"
cmp damaged.utf8 damaged.expected.utf8 || fail "damaged under -c"
status=0
adapter_iconv -f BIG5-HKSCS2004 -t UTF-8//IGNORE "$examples/damaged.big5" > damaged.ignore.utf8 ||
  status=$?
[ "$status" -eq 1 ] || fail "//IGNORE exited $status"
cmp damaged.ignore.utf8 damaged.expected.utf8 || fail "damaged under //IGNORE"
status=0
adapter_iconv -f BIG5-HKSCS2004 -t UTF-8 "$examples/damaged.big5" > /dev/null 2> damaged.err ||
  status=$?
[ "$status" -eq 1 ] || fail "the damaged text exited $status"
grep -q "position 33" damaged.err || fail "the illegal byte not at 33: $(cat damaged.err)"

# A large file: every code of the table with a value other than U+FFFD
# (which has no code of its own to go back to), in turn, between
# ASCII lines, over and over, some 24 MiB.
python3 - "$data_file" large.big5 <<'PY'
import sys
codes = [bytes.fromhex(line.split()[0]) for line in open(sys.argv[1])
         if not line.startswith('#') and line.split()[1] not in ('-', 'FFFD')]
line = b'Hong Kong 2004, line of ASCII text\n'
out = bytearray()
while len(out) < 24 << 20:
    for i in range(0, len(codes), 40):
        out += b''.join(codes[i:i + 40]) + line
open(sys.argv[2], 'wb').write(out)
PY
"$icvconv" -f BIG5-HKSCS2004 -t UCS-4LE -o large.ucs4le large.big5
iconv -f UCS-4LE -t UTF-8 large.ucs4le > large.expected.utf8
adapter_iconv -f BIG5-HKSCS2004 -t UTF-8 large.big5 > large.utf8
cmp large.utf8 large.expected.utf8 || fail "the large file into UTF-8"
"$icvconv" -f UCS-4LE -t BIG5-HKSCS2004 -o large.expected.big5 large.ucs4le
adapter_iconv -f UTF-8 -t BIG5HKSCS2004 large.utf8 > large.back.big5
cmp large.back.big5 large.expected.big5 || fail "the large file back from UTF-8"
echo "iconv(1) through the adapter: all as expected"
