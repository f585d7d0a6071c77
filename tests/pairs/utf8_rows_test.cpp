// The UTF-8 modules on named rows, each run one-shot, split at every index
// and with the output room one byte short, exact and one more: UTF-8's
// byte-order mark, ill-formed sequences under every policy, and the two
// directions with BIG5-HKSCS:2004.
#include "generic_iconv/generic_iconv.h"
#include "tests/support/built_pairs.h"
#include "tests/support/conversion_rows.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using icv_test::conversion_row;
using icv_test::module;

// The module is loaded on the first call and then shared by all rows, so a row must not rely on a
// freshly loaded one.
const module &utf8_to_big5hk() {
    static const module m(icv_test::built_module("UTF-8", "BIG5-HKSCS2004"));
    return m;
}

const module &big5hk_to_utf8() {
    static const module m(icv_test::built_module("BIG5-HKSCS2004", "UTF-8"));
    return m;
}

// Being a std::string, it can be joined with literals by + in the rows below.
const std::string BOM = "\xEF\xBB\xBF";

TEST(Utf8Rows, IntoBig5hkscs) {
    // After the expected output comes the number of input bytes consumed, then the errno, if one
    // is expected, and last the string mode. The first row consumes 3 + 1 + 3 = 7 bytes. A row
    // that stops with an error consumes only what precedes the bad sequence, here the A. C0 80
    // gives two question marks, since C0 can begin no character, while F0 9F 98 is a proper
    // beginning and gives one.
    const conversion_row rows[] = {
        {"a byte-order mark at the start writes nothing", BOM + "A\xE4\xB8\x80", 0, "A\xA4\x40", 7},
        {"a byte-order mark later is U+FEFF, which has no code", "A" + BOM, 0, "A?", 4},
        {"two byte-order marks: the second is a character", BOM + BOM, 0, "?", 6},
        {"an overlong form, substituted byte by byte",
         "A\xC0\x80"
         "B",
         FLAG_ILLEGAL_SUBST, "A??B", 4},
        {"E0 80 is two illegal bytes",
         "A\xE0\x80"
         "B",
         FLAG_ILLEGAL_TO_HEX, "AIL--E0IL--80B", 4},
        {"the longest prefix of a character is one illegal sequence",
         "A\xF0\x9F\x98"
         "B",
         FLAG_ILLEGAL_SUBST, "A?B", 5},
        {"a surrogate, dropped",
         "A\xED\xA0\x80"
         "B",
         FLAG_ILLEGAL_DROP, "AB", 5},
        {"above U+10FFFF, stopped", "A\xF4\x90\x80\x80", 0, "A", 1, EILSEQ},
        {"a character cut off by the end of the input", "A\xE4\xB8", 0, "A", 1, EINVAL},
        {"a character cut off in string mode, substituted", "A\xE4\xB8", FLAG_ILLEGAL_SUBST, "A?",
         3, 0, true},
        {"a letter and its mark in UTF-8",
         "\xC3\x8A\xCC\x84"
         "x",
         0,
         "\x88\x62"
         "x",
         5},
        {"a character without a code, spelled out", "\xEF\xBF\xBD", FLAG_NON_ID_TO_HEX,
         "NI--EFNI--BFNI--BD", 3},
    };
    for (const conversion_row &row : rows)
        icv_test::expect_row(utf8_to_big5hk(), row, icv_test::utf8_big5hk_rules);
}

TEST(Utf8Rows, FromBig5hkscs) {
    // The first row reads 1 + 2 + 2 + 2 = 7 bytes and writes characters of one, three, three and
    // four bytes. 88 62 becomes the single value U+F325, not a letter and a mark. After the broken
    // lead A4 only that byte is replaced, and the line feed is converted as a character of its
    // own.
    const conversion_row rows[] = {
        {"one to four bytes a character", "A\xA4\x40\xA1\x40\x88\x45", 0,
         "A\xE4\xB8\x80\xE3\x80\x80\xF0\xA0\x84\x8C", 7},
        {"a Private Use code", "\x88\x62", 0, "\xEF\x8C\xA5", 2},
        {"no byte-order mark is written", "\xA4\x40", 0, "\xE4\xB8\x80", 2},
        {"an illegal byte spelled out in ASCII",
         "A\x80"
         "B",
         FLAG_ILLEGAL_TO_HEX, "AIL--80B", 3},
        {"a broken lead keeps the line feed after it", "A\xA4\nB", FLAG_ILLEGAL_SUBST, "A?\nB", 4},
    };
    for (const conversion_row &row : rows)
        icv_test::expect_row(big5hk_to_utf8(), row, icv_test::big5hk_utf8_rules);
}

} // namespace
