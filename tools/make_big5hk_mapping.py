#!/usr/bin/env python3
"""Make tools/data/big5hkscs2004.txt, the BIG5-HKSCS:2004 mapping data.

This script was run once to make the committed data file. It is the only
part of the project that reads Python's big5hkscs codec; the table generator
(tools/gen_big5hk_tables.py) reads only the data file, and the tests check
the compiled tables against it.

The values come from Python 3.11's standard big5hkscs codec, decoded one code
at a time over leads 0x88-0xFE times the 157 trails (0x40-0x7E, 0xA1-0xFE),
minus the 404 cells that BIG5-HKSCS:2004 leaves empty. The codec follows a
later edition of the standard, so a few codes get their 2004 values from the
lists below. Leads 0x81-0x87 and the empty cells are written as "-".

Another Python minor version may ship a different codec, so the script
refuses to run on anything but 3.11. Before writing, it parses its own output
with the generator's parser and runs the generator's checks of the 2004
table, so a file it writes is one the generator accepts (once its SHA-256 is
entered there).

Run from the project root:
  python3.11 tools/make_big5hk_mapping.py [--out FILE]
"""

import argparse
import os
import sys

import gen_big5hk_tables as gen

PYTHON_VERSION = (3, 11)

# Cells of leads 88-FE without an entry: lead, number of empty cells, then
# trail values and inclusive ranges of trail values. Leads not listed are
# complete.
EMPTY_CELLS = """
88 84  AB-FE
89 14  42 44-45 4A-4B A7-AA AF B3-B4 C0 C4
8A 11  42 63 75 AB B1 BA C8 CD DD-DE F5
8B  3  54 DD FE
8C 41  62 A6 C6-C8 CD DB DD-FE
8D 32  40-5F
8E  7  69 6F 7E AB B4 CD D0
8F  6  57 69 6E CB-CC FE
90  4  6D 7A DC F1
91  1  BF
92  7  44 AF-B2 C8 D1
94  2  47 CA
95  1  D9
96  3  44 ED FC
9B  8  61 76 78 7B C6 DE EC F6
9C  9  42 53 62 68 6B 77 BC-BD D0
9D  3  57 5A C4
9E  6  A9 AC C4 EF F4 FD
9F 13  4E 60 66 AD B1 C0 C8 CB D8 DA E6 EA EF
A0 15  54 57 5A 62-63 72 77 A5 AD AF D3 D5 DF E1 E4
A3 63  C0-FE
C6  6  CF D3 D5 D7 DE-DF
C8 43  A5-CC F2-F4
FA  5  5F 66 BD C5 D5
FB  4  48 B8 F3 F9
FC  5  4F 6C B9 E2 F1
FD  4  B7-B8 BB F1
FE  4  52 6F AA DD
"""
EMPTY_CELL_COUNT = 404

# Codes mapped into the Private Use Area in the 2004 table, where the codec
# gives later standard values (strokes, symbols, ideographs, or a letter with
# a combining mark).
PUA_OVERRIDES = """
8840 F303  8841 F304  8842 F305  8843 F306  8844 F307  8846 F309  8849 F30C
884A F30D  884D F310  884F F312  8850 F313  8851 F314  8852 F315  8854 F317
8855 F318  8862 F325  8864 F327  88A3 F344  88A5 F346  88A9 F34A  88AA F34B
8C43 F57A  8C6D F5A4  8C74 F5AB  8CB7 F5CC  8CB9 F5CE  8CBB F5D0  8CC0 F5D5
8CD7 F5EC  8CD8 F5ED  8CDA F5EF  C879 F7E5  C87E F7EA  C8A1 F7EB  C8A3 F7ED
"""
PUA_OVERRIDE_COUNT = 35

# Codes that the 2004 table maps to U+FFFD REPLACEMENT CHARACTER.
REPLACEMENT_CODES = [0xA15A, 0xA1C3, 0xA1C5, 0xA1FE, 0xA240, 0xA2CC, 0xA2CE]

# The codec gives the later U+27F2E here; U+47B6 is the 2004 value.
OTHER_OVERRIDES = {0x9EE5: 0x47B6}

DEFAULT_OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data",
                           "big5hkscs2004.txt")

HEADER = """\
# BIG5-HKSCS:2004 to Unicode: one line for each two-byte code that the reader
# accepts, leads 81-FE times trails 40-7E and A1-FE, in ascending order.
#
# Made once by tools/make_big5hk_mapping.py from Python 3.11's standard
# big5hkscs codec, decoded one code at a time, with the 2004 values where the
# codec follows a later edition: 35 codes in the Private Use Area (U+F303 to
# U+F7ED), seven codes mapped to U+FFFD (A15A A1C3 A1C5 A1FE A240 A2CC A2CE)
# and 9EE5 -> U+47B6. The 404 cells of leads 88-FE that the 2004 table leaves
# empty, and all codes of leads 81-87, have no value.
#
# Format: lines starting with "#" are comments. Every other line is a code
# (four upper-case hex digits, lead then trail), one space, and either its
# Unicode value (upper-case hex, at least four digits) or "-" for no value.
"""


def fail(message):
    sys.exit("make_big5hk_mapping.py: error: " + message)


def parse_empty_cells():
    cells = set()
    for line in EMPTY_CELLS.split("\n"):
        if not line.strip():
            continue
        lead, count, *trail_ranges = line.split()
        lead = int(lead, 16)
        in_row = len(cells)
        for trail_range in trail_ranges:
            first, _, last = trail_range.partition("-")
            first = int(first, 16)
            last = int(last, 16) if last else first
            for trail in range(first, last + 1):
                if trail not in gen.TRAILS or not gen.TABLE_LEAD_FIRST <= lead <= gen.LEAD_LAST:
                    fail("empty cell %02X%02X lies outside the grid" % (lead, trail))
                cells.add(lead << 8 | trail)
        listed = len(cells) - in_row
        if listed != int(count):
            fail("lead %02X: %d empty cells listed, expected %s" % (lead, listed, count))
    if len(cells) != EMPTY_CELL_COUNT:
        fail("%d empty cells listed, expected %d" % (len(cells), EMPTY_CELL_COUNT))
    return cells


def parse_pua_overrides():
    words = PUA_OVERRIDES.split()
    overrides = {int(k, 16): int(v, 16) for k, v in zip(words[0::2], words[1::2])}
    if len(overrides) != PUA_OVERRIDE_COUNT:
        fail("%d PUA overrides listed, expected %d" % (len(overrides), PUA_OVERRIDE_COUNT))
    return overrides


def decode_with_codec(code):
    try:
        text = bytes([code >> 8, code & 0xFF]).decode("big5hkscs")
    except UnicodeDecodeError:
        fail("the codec cannot decode %04X, which must have an entry" % code)
    return text


def build_grid():
    """Every grid code in order, with its 2004 value or None."""
    empty = parse_empty_cells()
    overrides = parse_pua_overrides()
    overrides.update({code: 0xFFFD for code in REPLACEMENT_CODES})
    overrides.update(OTHER_OVERRIDES)

    grid = []
    for code in gen.grid_codes():
        if code >> 8 < gen.TABLE_LEAD_FIRST or code in empty:
            grid.append((code, None))
            continue
        text = decode_with_codec(code)
        if code in overrides:
            value = overrides[code]
        elif len(text) != 1:
            fail("%04X decodes to %d code points" % (code, len(text)))
        else:
            value = ord(text)
        grid.append((code, value))
    without_entry = sorted(code for code, value in grid if code in overrides and value is None)
    if without_entry:
        fail("overridden codes without an entry: " + " ".join("%04X" % c for c in without_entry))
    return grid


def format_grid(grid):
    lines = [HEADER]
    for code, value in grid:
        lines.append("%04X %s\n" % (code, "-" if value is None else "%04X" % value))
    return "".join(lines)


def main():
    parser = argparse.ArgumentParser(description="Make the BIG5-HKSCS:2004 mapping data file.")
    parser.add_argument("--out", default=os.path.normpath(DEFAULT_OUT),
                        help="file to write (default: tools/data/big5hkscs2004.txt)")
    args = parser.parse_args()

    if sys.version_info[:2] != PYTHON_VERSION:
        fail("needs Python %d.%d, whose big5hkscs codec the data was made from; this is %d.%d"
             % (PYTHON_VERSION + sys.version_info[:2]))

    grid = build_grid()
    text = format_grid(grid)
    if gen.parse_mapping(text) != grid:
        fail("the generator reads the formatted data differently")
    forward = gen.forward_entries(grid)
    gen.check(grid, forward, gen.build_reverse(forward))

    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w", encoding="ascii", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
