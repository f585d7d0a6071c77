#!/usr/bin/env python3
"""Generate the BIG5-HKSCS:2004 mapping tables.

Writes two files:
  encodings/big5hk_unicode_tab.h        forward table, two-byte code -> UCS-4
  encodings/unicode_big5hk_tab_full.cpp full reverse table, UCS-4 -> two-byte code

The values come from Python's standard big5hkscs codec, decoded one code at a
time over a fixed key set: leads 0x88-0xFE times the 157 trails (0x40-0x7E,
0xA1-0xFE), minus the 404 cells that BIG5-HKSCS:2004 leaves empty. The codec
follows a later edition of the standard, so a few codes are overridden with
their 2004 values (see OVERRIDES below). The result is checked against the
known counts of the 2004 table before anything is written; any mismatch, an
undecodable code or a code decoding to several code points stops the
generator with a non-zero exit status.

Run from the project root:
  python3 tools/gen_big5hk_tables.py [--out-dir DIR]
The output is deterministic: rerunning with the same Python minor version
reproduces both files byte for byte.
"""

import argparse
import os
import sys

TRAILS = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
LEAD_FIRST, LEAD_LAST = 0x88, 0xFE

# Cells of the grid without an entry: lead, number of empty cells, then trail
# values and inclusive ranges of trail values. Leads not listed are complete.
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

# Counts of the 2004 table, checked before writing.
ENTRY_COUNT = 18279
BMP_COUNT = 16628
PLANE2_COUNT = 1651
DISTINCT_VALUE_COUNT = 18265
REVERSE_COUNT = 18264
VALUE_MIN, VALUE_MAX = 0x00A2, 0x2F9D4
SHARED_VALUES = {
    0x2550: (0xA2A4, 0xF9F9), 0x255E: (0xA2A5, 0xF9E9), 0x2561: (0xA2A7, 0xF9EB),
    0x256A: (0xA2A6, 0xF9EA), 0x256D: (0xA27E, 0xF9FA), 0x256E: (0xA2A1, 0xF9FB),
    0x256F: (0xA2A3, 0xF9FD), 0x2570: (0xA2A2, 0xF9FC),
}

BLOCKS = [
    ("latin1", 0x0080, 0x00FF),
    ("latin_ext", 0x0100, 0x02AF),  # Latin Extended-A and -B, IPA Extensions
    ("latin_ext", 0x1E00, 0x1EFF),  # Latin Extended Additional
    ("cjk", 0x4E00, 0x9FFF),
    ("ext_a", 0x3400, 0x4DBF),
    ("compat", 0xF900, 0xFAFF),
    ("pua", 0xE000, 0xF8FF),
    ("ext_b", 0x20000, 0x2A6DF),
    ("compat_sup", 0x2F800, 0x2FA1F),
]

# Per key range: total entries and entries by block. Each range names its own
# blocks; "other" counts the values outside the blocks that it names.
RANGES = [
    (0x8840, 0xA0FE, 3655, {"ext_b": 1351, "compat_sup": 9, "cjk": 1779, "ext_a": 439,
                            "compat": 1, "pua": 31, "latin1": 19, "latin_ext": 26}),
    (0xA140, 0xA3BF, 408, {"other": 389, "latin1": 9, "cjk": 10}),
    (0xA440, 0xC67E, 5401, {"cjk": 5401}),
    (0xC6A1, 0xC8FE, 359, {"other": 327, "cjk": 23, "ext_b": 3, "pua": 4, "latin1": 2}),
    (0xC940, 0xF9D5, 7652, {"cjk": 7650, "compat": 2}),
    (0xF9D6, 0xF9FE, 41, {"cjk": 7, "other": 34}),
    (0xFA40, 0xFEFE, 763, {"cjk": 403, "ext_a": 72, "ext_b": 286, "compat_sup": 2}),
]

FORWARD_FILE = "big5hk_unicode_tab.h"
REVERSE_FILE = "unicode_big5hk_tab_full.cpp"
PAIRS_PER_LINE = 5


def fail(message):
    sys.exit("gen_big5hk_tables.py: error: " + message)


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
                if trail not in TRAILS or not LEAD_FIRST <= lead <= LEAD_LAST:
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


def build_forward():
    empty = parse_empty_cells()
    overrides = parse_pua_overrides()
    overrides.update({code: 0xFFFD for code in REPLACEMENT_CODES})
    overrides.update(OTHER_OVERRIDES)

    table = []
    for lead in range(LEAD_FIRST, LEAD_LAST + 1):
        for trail in TRAILS:
            code = lead << 8 | trail
            if code in empty:
                continue
            try:
                text = bytes([lead, trail]).decode("big5hkscs")
            except UnicodeDecodeError:
                fail("the codec cannot decode %04X, which must have an entry" % code)
            if code in overrides:
                value = overrides[code]
            elif len(text) != 1:
                fail("%04X decodes to %d code points" % (code, len(text)))
            else:
                value = ord(text)
            table.append((code, value))
    missing = sorted(set(overrides) - {code for code, _ in table})
    if missing:
        fail("overridden codes without an entry: " + " ".join("%04X" % c for c in missing))
    return table


def build_reverse(forward):
    first_code = {}
    for code, value in forward:  # forward is in key order
        if value != 0xFFFD:
            first_code.setdefault(value, code)
    return sorted(first_code.items())


def block_of(value, named):
    """The block of `value` among the names in `named`, else "other"."""
    for name, first, last in BLOCKS:
        if name in named and first <= value <= last:
            return name
    return "other"


def expect(what, got, wanted):
    if got != wanted:
        fail("%s: got %r, expected %r" % (what, got, wanted))


def check(forward, reverse):
    values = [v for _, v in forward]
    expect("entry count", len(forward), ENTRY_COUNT)
    expect("BMP values", sum(v <= 0xFFFF for v in values), BMP_COUNT)
    expect("plane-2 values", sum(0x20000 <= v <= 0x2FFFF for v in values), PLANE2_COUNT)
    expect("lowest value", min(values), VALUE_MIN)
    expect("highest value", max(values), VALUE_MAX)
    for code, value in forward:
        if 0xD800 <= value <= 0xDFFF or 0xFDD0 <= value <= 0xFDEF or value & 0xFFFE == 0xFFFE:
            fail("%04X maps to U+%04X, a surrogate or noncharacter" % (code, value))
    expect("codes mapped to U+FFFD",
           [c for c, v in forward if v == 0xFFFD], REPLACEMENT_CODES)
    codes_of = {}
    for code, value in forward:
        codes_of.setdefault(value, []).append(code)
    shared = {v: tuple(c) for v, c in codes_of.items() if len(c) > 1 and v != 0xFFFD}
    expect("values shared by two codes", shared, SHARED_VALUES)
    expect("distinct values", len(codes_of), DISTINCT_VALUE_COUNT)
    expect("reverse entry count", len(reverse), REVERSE_COUNT)

    covered = 0
    for first, last, total, by_block in RANGES:
        in_range = [v for c, v in forward if first <= c <= last]
        covered += len(in_range)
        label = "range %04X-%04X" % (first, last)
        expect(label + " entries", len(in_range), total)
        counts = {}
        for value in in_range:
            block = block_of(value, by_block)
            counts[block] = counts.get(block, 0) + 1
        expect(label + " entries by block", counts, by_block)
    expect("entries inside the listed key ranges", covered, ENTRY_COUNT)


def format_pairs(pairs):
    lines = []
    for i in range(0, len(pairs), PAIRS_PER_LINE):
        chunk = pairs[i:i + PAIRS_PER_LINE]
        lines.append("    " + " ".join("{0x%04X, 0x%04X}," % p for p in chunk))
    return "\n".join(lines)


def banner(python_version, contents):
    return "\n".join([
        "// THIS FILE IS GENERATED. DO NOT EDIT.",
        "// Generated by tools/gen_big5hk_tables.py from Python %s's standard big5hkscs"
        % python_version,
        "// codec, one two-byte code at a time, with the 2004 values overriding the codec's",
        "// at 35 codes (Private Use Area U+F303-U+F7ED), at A15A A1C3 A1C5 A1FE A240 A2CC",
        "// A2CE (U+FFFD) and at 9EE5 (U+47B6).",
        "// Keys: leads 0x88-0xFE, trails 0x40-0x7E and 0xA1-0xFE, minus 404 empty cells.",
        contents,
        "// To regenerate, run from the project root: python3 tools/gen_big5hk_tables.py",
    ])


def forward_source(forward, python_version):
    return "\n".join([
        banner(python_version,
               "// This file: %d entries, BIG5-HKSCS code -> UCS-4 (U+%04X-U+%X), ascending keys."
               % (len(forward), VALUE_MIN, VALUE_MAX)),
        "#ifndef ENCODINGS_BIG5HK_UNICODE_TAB_H",
        "#define ENCODINGS_BIG5HK_UNICODE_TAB_H",
        "",
        '#include "generic_iconv/generic_iconv.h"',
        "",
        "#include <cstddef>",
        "",
        "// clang-format off",
        "inline constexpr code_pair big5hk_unicode_tab[] = {",
        format_pairs(forward),
        "};",
        "// clang-format on",
        "",
        "inline constexpr size_t big5hk_unicode_tab_len =",
        "    sizeof(big5hk_unicode_tab) / sizeof(big5hk_unicode_tab[0]);",
        "",
        "constexpr bool big5hk_unicode_tab_is_ascending() {",
        "    for (size_t i = 1; i < big5hk_unicode_tab_len; ++i) {",
        "        if (big5hk_unicode_tab[i - 1].key >= big5hk_unicode_tab[i].key) {",
        "            return false;",
        "        }",
        "    }",
        "    return true;",
        "}",
        "",
        "static_assert(big5hk_unicode_tab_len == %d);" % len(forward),
        "static_assert(big5hk_unicode_tab_is_ascending());",
        "",
        "#endif",
        "",
    ])


def reverse_source(reverse, python_version):
    return "\n".join([
        banner(python_version,
               "// This file: the full reverse table, %d entries, UCS-4 -> BIG5-HKSCS code,\n"
               "// one per distinct forward value except U+FFFD; a value shared by two codes\n"
               "// keeps the first code in key order." % len(reverse)),
        '#include "encodings/big5hk_tables.h"',
        "",
        "// clang-format off",
        "extern constexpr code_pair unicode_big5hk_tab[] = {",
        format_pairs(reverse),
        "};",
        "// clang-format on",
        "",
        "extern constexpr size_t unicode_big5hk_tab_len =",
        "    sizeof(unicode_big5hk_tab) / sizeof(unicode_big5hk_tab[0]);",
        "",
        "namespace {",
        "",
        "constexpr bool keys_ascending(const code_pair *tab, size_t len) {",
        "    for (size_t i = 1; i < len; ++i) {",
        "        if (tab[i - 1].key >= tab[i].key) {",
        "            return false;",
        "        }",
        "    }",
        "    return true;",
        "}",
        "",
        "} // namespace",
        "",
        "static_assert(unicode_big5hk_tab_len == %d);" % len(reverse),
        "static_assert(keys_ascending(unicode_big5hk_tab, unicode_big5hk_tab_len));",
        "",
    ])


def main():
    default_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "encodings")
    parser = argparse.ArgumentParser(description="Generate the BIG5-HKSCS:2004 mapping tables.")
    parser.add_argument("--out-dir", default=os.path.normpath(default_dir),
                        help="directory to write both files into (default: encodings/)")
    args = parser.parse_args()

    forward = build_forward()
    reverse = build_reverse(forward)
    check(forward, reverse)

    python_version = "%d.%d" % sys.version_info[:2]
    os.makedirs(args.out_dir, exist_ok=True)
    outputs = [(FORWARD_FILE, forward_source(forward, python_version)),
               (REVERSE_FILE, reverse_source(reverse, python_version))]
    for name, text in outputs:
        with open(os.path.join(args.out_dir, name), "w", encoding="ascii", newline="\n") as f:
            f.write(text)


if __name__ == "__main__":
    main()
