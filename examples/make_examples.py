#!/usr/bin/env python3
"""Write the example BIG5-HKSCS:2004 texts of this folder.

  notice.big5   a few lines of Hong Kong Chinese with HKSCS characters (leads
                0x88-0xA0 and 0xFA-0xFE) and ASCII
  damaged.big5  two lines with one illegal byte (0x80) in the second

The bytes come from Python's standard big5hkscs codec; the text uses no code
that the module maps differently from it. The expected UCS-4LE files are the
module's output, made with icvconv from the build tree:

  python3 examples/make_examples.py
  icvconv -f BIG5-HKSCS2004 -t UCS-4LE examples/notice.big5 -o examples/notice.ucs4le
  for p in hex subst drop; do
    icvconv -f BIG5-HKSCS2004 -t UCS-4LE --illegal=$p examples/damaged.big5 \\
      -o examples/damaged.$p.ucs4le
  done
"""

import os

HERE = os.path.dirname(os.path.abspath(__file__))

NOTICE = """\
香港日常 / Everyday Hong Kong (BIG5-HKSCS:2004)
佢哋喺深水埗食咗早餐，啲嘢好好食。
我哋坐𨋢落去，行去鰂魚涌街市攞餸。
你唔好噏咁多嘢啦，聽日見！
Tram fare: HK$3.30
"""

DAMAGED_BEFORE = "呢段文字有一個壞咗嘅字節：\n天氣好"
DAMAGED_AFTER = "熱，記得飲水。\n"
ILLEGAL_BYTE = b"\x80"


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    write("notice.big5", NOTICE.encode("big5hkscs"))
    write("damaged.big5",
          DAMAGED_BEFORE.encode("big5hkscs") + ILLEGAL_BYTE + DAMAGED_AFTER.encode("big5hkscs"))


if __name__ == "__main__":
    main()
