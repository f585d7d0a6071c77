#!/usr/bin/env python3
"""Generate the BIG5-HKSCS:2004 mapping tables.

Writes two files:
  encodings/big5hk_unicode_tab.h        forward table, two-byte code -> UCS-4
  encodings/unicode_big5hk_tab_full.cpp full reverse table, UCS-4 -> two-byte code

The only input is tools/data/big5hkscs2004.txt, which lists every two-byte
code that the reader accepts with its value or "-" (made once by
tools/make_big5hk_mapping.py). Its SHA-256 must equal DATA_SHA256 below, so a
changed file cannot slip into the tables unnoticed. The data is checked
against the known counts of the 2004 table before anything is written; a
malformed line, a line out of grid order or any mismatch stops the generator
with a non-zero exit status.

Run from the project root with any Python 3:
  python3 tools/gen_big5hk_tables.py [--data FILE] [--out-dir DIR]
The output depends on the data file alone, so rerunning reproduces both files
byte for byte.
"""

import argparse
import hashlib
import os
import re
import sys

TOOLS_DIR = os.path.dirname(os.path.abspath(__file__))
DATA_FILE = "tools/data/big5hkscs2004.txt"  # from the project root
DATA_SHA256 = "6b5b58bcd1adc73efafe7bef0c63ed77547d67c47e7e6947c09a95ef262de48a"

# The grid of two-byte codes that the reader accepts; the data file has one
# line for each, in this order.
LEAD_FIRST, LEAD_LAST = 0x81, 0xFE
TRAILS = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
DATA_LINE = re.compile(r"([0-9A-F]{4}) (-|[0-9A-F]{4,6})")

# Counts of the 2004 table, checked before writing.
TABLE_LEAD_FIRST = 0x88  # leads below it have no entries
EMPTY_CELL_COUNT = 404  # grid cells of leads TABLE_LEAD_FIRST-LEAD_LAST without an entry
ENTRY_COUNT = 18279
BMP_COUNT = 16628
PLANE2_COUNT = 1651
DISTINCT_VALUE_COUNT = 18265
REVERSE_COUNT = 18264
VALUE_MIN, VALUE_MAX = 0x00A2, 0x2F9D4
REPLACEMENT_CODES = [0xA15A, 0xA1C3, 0xA1C5, 0xA1FE, 0xA240, 0xA2CC, 0xA2CE]
PUA_COUNT = 35
SHARED_VALUES = {
    0x2550: (0xA2A4, 0xF9F9), 0x255E: (0xA2A5, 0xF9E9), 0x2561: (0xA2A7, 0xF9EB),
    0x256A: (0xA2A6, 0xF9EA), 0x256D: (0xA27E, 0xF9FA), 0x256E: (0xA2A1, 0xF9FB),
    0x256F: (0xA2A3, 0xF9FD), 0x2570: (0xA2A2, 0xF9FC),
}
SHARED_VALUE_REVERSE_LEAD = 0xF9  # the lead of the code a shared value converts back to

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


def grid_codes():
    for lead in range(LEAD_FIRST, LEAD_LAST + 1):
        for trail in TRAILS:
            yield lead << 8 | trail


def read_data(path):
    """The text of the data file, after checking its SHA-256."""
    with open(path, "rb") as f:
        data = f.read()
    digest = hashlib.sha256(data).hexdigest()
    if digest != DATA_SHA256:
        fail("%s has SHA-256 %s, expected %s: the mapping data is not the committed data. "
             "If the change is intended, review it and set DATA_SHA256 in "
             "tools/gen_big5hk_tables.py." % (path, digest, DATA_SHA256))
    try:
        return data.decode("ascii")
    except UnicodeDecodeError:
        fail("%s is not ASCII" % path)


def parse_mapping(text):
    """(code, value or None) for every data line; the codes must be the grid in order."""
    if not text.endswith("\n"):
        fail("the data does not end with a line feed")
    grid = []
    expected_codes = grid_codes()
    for number, line in enumerate(text[:-1].split("\n"), 1):
        if line.startswith("#"):
            continue
        match = DATA_LINE.fullmatch(line)
        if not match:
            fail("data line %d is not a code and a value or \"-\": %r" % (number, line))
        code, value = match.group(1), match.group(2)
        expected = next(expected_codes, None)
        if expected is None or int(code, 16) != expected:
            fail("data line %d has code %s, expected %s"
                 % (number, code, "no more lines" if expected is None else "%04X" % expected))
        if value != "-" and "%04X" % int(value, 16) != value:
            fail("data line %d: value %s has leading zeros" % (number, value))
        grid.append((expected, None if value == "-" else int(value, 16)))
    missing = next(expected_codes, None)
    if missing is not None:
        fail("the data ends before code %04X" % missing)
    return grid


def forward_entries(grid):
    return [(code, value) for code, value in grid if value is not None]


def reverse_code(codes):
    """Of the codes that share a value, the one that Unicode converts back to.

    Only the eight box-drawing values of SHARED_VALUES have two codes, one of
    lead A2 and one of lead F9. The F9 code is the one that other converters
    write (the C library's iconv, Python's codec) and that most Big5 text
    uses, so text written with it comes back as itself through Unicode.
    """
    if len(codes) == 1:
        return codes[0]
    of_lead_f9 = [code for code in codes if code >> 8 == SHARED_VALUE_REVERSE_LEAD]
    if len(of_lead_f9) != 1:
        fail("codes %s share a value, but not exactly one has lead %02X"
             % (" ".join("%04X" % c for c in codes), SHARED_VALUE_REVERSE_LEAD))
    return of_lead_f9[0]


def build_reverse(forward):
    codes_of = {}
    for code, value in forward:
        if value != 0xFFFD:
            codes_of.setdefault(value, []).append(code)
    return sorted((value, reverse_code(codes)) for value, codes in codes_of.items())


def block_of(value, named):
    """The block of `value` among the names in `named`, else "other"."""
    for name, first, last in BLOCKS:
        if name in named and first <= value <= last:
            return name
    return "other"


def expect(what, got, wanted):
    if got != wanted:
        fail("%s: got %r, expected %r" % (what, got, wanted))


def is_pua(value):
    return 0xE000 <= value <= 0xF8FF or 0xF0000 <= value <= 0x10FFFD


def empty_cells(grid, lead_first):
    """The codes without a value among the leads from lead_first up."""
    return [code for code, value in grid if value is None and code >> 8 >= lead_first]


def check(grid, forward, reverse):
    values = [v for _, v in forward]
    expect("lead of the first entry", forward[0][0] >> 8, TABLE_LEAD_FIRST)
    expect("empty cells", len(empty_cells(grid, TABLE_LEAD_FIRST)), EMPTY_CELL_COUNT)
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
    expect("Private Use Area values", sum(map(is_pua, values)), PUA_COUNT)
    codes_of = {}
    for code, value in forward:
        codes_of.setdefault(value, []).append(code)
    shared = {v: tuple(c) for v, c in codes_of.items() if len(c) > 1 and v != 0xFFFD}
    expect("values shared by two codes", shared, SHARED_VALUES)
    expect("distinct values", len(codes_of), DISTINCT_VALUE_COUNT)
    expect("reverse entry count", len(reverse), REVERSE_COUNT)
    expect("reverse codes of the shared values",
           {v: c for v, c in reverse if v in SHARED_VALUES},
           {v: c for v, (_, c) in SHARED_VALUES.items()})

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


def format_ranges(numbers, form):
    """The numbers as ascending inclusive ranges: "0x40-0x7E and 0xA1-0xFE"."""
    ranges = []
    for n in sorted(numbers):
        if ranges and ranges[-1][1] == n - 1:
            ranges[-1][1] = n
        else:
            ranges.append([n, n])
    texts = [form % first if first == last else (form + "-" + form) % (first, last)
             for first, last in ranges]
    if len(texts) == 1:
        return texts[0]
    return ", ".join(texts[:-1]) + " and " + texts[-1]


def describe_data(grid, forward, digest):
    """The banner lines about the data, every number taken from it."""
    keys = [code for code, _ in forward]
    pua = [value for _, value in forward if is_pua(value)]
    first_lead, last_lead = keys[0] >> 8, keys[-1] >> 8
    return [
        "// Generated by tools/gen_big5hk_tables.py from %s," % DATA_FILE,
        "// SHA-256 %s." % digest,
        "// Keys: leads 0x%02X-0x%02X, trails %s, minus %d empty cells."
        % (first_lead, last_lead, format_ranges({k & 0xFF for k in keys}, "0x%02X"),
           len(empty_cells(grid, first_lead))),
        "// Private Use Area: %d codes, U+%04X-U+%04X." % (len(pua), min(pua), max(pua)),
        "// U+FFFD: %s." % " ".join("%04X" % c for c, v in forward if v == 0xFFFD),
    ]


def banner(data_lines, contents):
    return "\n".join(["// THIS FILE IS GENERATED. DO NOT EDIT."] + data_lines + [
        contents,
        "// To regenerate, run from the project root: python3 tools/gen_big5hk_tables.py",
    ])


def forward_source(forward, data_lines):
    values = [value for _, value in forward]
    return "\n".join([
        banner(data_lines,
               "// This file: %d entries, BIG5-HKSCS code -> UCS-4 (U+%04X-U+%04X), ascending keys."
               % (len(forward), min(values), max(values))),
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


def reverse_source(reverse, data_lines):
    return "\n".join([
        banner(data_lines,
               "// This file: the full reverse table, %d entries, UCS-4 -> BIG5-HKSCS code,\n"
               "// one per distinct forward value except U+FFFD; a value shared by two codes\n"
               "// keeps its code of lead F9." % len(reverse)),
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
    project_dir = os.path.normpath(os.path.join(TOOLS_DIR, os.pardir))
    parser = argparse.ArgumentParser(description="Generate the BIG5-HKSCS:2004 mapping tables.")
    parser.add_argument("--data", default=os.path.join(project_dir, DATA_FILE),
                        help="the mapping data file (default: %s)" % DATA_FILE)
    parser.add_argument("--out-dir", default=os.path.join(project_dir, "encodings"),
                        help="directory to write both files into (default: encodings/)")
    args = parser.parse_args()

    grid = parse_mapping(read_data(args.data))
    forward = forward_entries(grid)
    reverse = build_reverse(forward)
    check(grid, forward, reverse)

    data_lines = describe_data(grid, forward, DATA_SHA256)
    os.makedirs(args.out_dir, exist_ok=True)
    outputs = [(FORWARD_FILE, forward_source(forward, data_lines)),
               (REVERSE_FILE, reverse_source(reverse, data_lines))]
    for name, text in outputs:
        with open(os.path.join(args.out_dir, name), "w", encoding="ascii", newline="\n") as f:
            f.write(text)


if __name__ == "__main__":
    main()
