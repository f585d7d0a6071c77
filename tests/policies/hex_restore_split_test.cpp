// Hex restoration gives the same bytes however the input is split into
// calls, from each source encoding: every row runs in one call, split in two
// at every byte, one byte a call and with little room (conversion_rows.h),
// so that calls end inside prefixes, after refuted ones and inside the
// characters themselves.
#include "tests/policies/big5hk_module.h"
#include "tests/support/built_pairs.h"
#include "tests/support/conversion_rows.h"
#include "tests/support/scripted_calls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using icv_test::ucs4le;

constexpr uint32_t IL = FLAG_ILLEGAL_FROM_HEX;
constexpr uint32_t NI = FLAG_NON_ID_FROM_HEX;

// A row in a notation that every source and target can be written from:
// ASCII stands for itself, '#' for U+4E00 (a character of several bytes in
// every encoding but ASCII), and "<HH>" in the output for the raw byte that
// a sequence restores.
struct split_case {
    const char *name;
    uint32_t flags;
    const char *input;
    const char *output;
};

const std::vector<split_case> CASES = {
    {"a sequence between characters", IL, "xIL--41y", "x<41>y"},
    {"a restart inside the prefix", IL, "IIL--41", "I<41>"},
    {"a restart after a partial prefix", IL, "IL-IL--41", "IL-<41>"},
    {"a restart after a whole prefix", IL, "IL--IL--41", "IL--<41>"},
    {"a restart after a digit", IL, "IL--4IL--41", "IL--4<41>"},
    {"a prefix after a refuted one", IL, "ILIL--41", "IL<41>"},
    {"the other prefix inside a refuted one", IL | NI, "NIL--41", "N<41>"},
    {"a restart of the other prefix", IL | NI, "NNI--41", "N<41>"},
    {"the non-identical prefix alone", NI, "NIL--41NI--42", "NIL--41<42>"},
    {"a character of several bytes refutes after a digit", IL, "IL--4#", "IL--4#"},
    {"a character of several bytes refutes after the prefix", IL, "IL--#IL--1B", "IL--#<1B>"},
    {"held to the end and flushed", IL, "xIL--4", "xIL--4"},
    {"sequences back to back", IL, "IL--41IL--42IL--43", "<41><42><43>"},
};

struct encoding_form {
    std::string (*ascii)(const std::string &);
    std::string u4e00;
};

std::string as_is(const std::string &text) {
    return text;
}
std::string as_ucs4le(const std::string &text) {
    return ucs4le(text);
}

const encoding_form BIG5HK = {as_is, "\xA4\x40"};
const encoding_form UCS4LE = {as_ucs4le, ucs4le(0x4E00)};
const encoding_form UTF8 = {as_is, "\xE4\xB8\x80"};

std::string spelled(const std::string &notation, const encoding_form &form) {
    std::string bytes;
    for (size_t i = 0; i < notation.size(); ++i) {
        if (notation[i] == '#') {
            bytes += form.u4e00;
        } else if (notation[i] == '<') {
            bytes += static_cast<char>(std::stoi(notation.substr(i + 1, 2), nullptr, 16));
            i += 3;
        } else {
            bytes += form.ascii(std::string(1, notation[i]));
        }
    }
    return bytes;
}

struct source_module {
    const char *name;
    const char *path;
    encoding_form source;
    encoding_form target;
    icv_test::rules_for_flags rules;
};

void PrintTo(const source_module &s, std::ostream *os) {
    *os << s.name;
}

class HexRestorationSplit : public testing::TestWithParam<source_module> {};

TEST_P(HexRestorationSplit, GivesTheBytesOfOneCallHoweverTheInputIsSplit) {
    const source_module &s = GetParam();
    const icv_test::module m(s.path);
    for (const split_case &c : CASES) {
        const std::string input = spelled(c.input, s.source);
        icv_test::expect_row(m, {c.name, input, c.flags, spelled(c.output, s.target), input.size()},
                             s.rules);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EverySource, HexRestorationSplit,
    testing::Values(source_module{"Big5hk", icv_test::built_module("BIG5-HKSCS2004", "UCS-4LE"),
                                  BIG5HK, UCS4LE, icv_test::big5hk_ucs4le_rules},
                    source_module{"Ucs4le", icv_test::built_module("UCS-4LE", "BIG5-HKSCS2004"),
                                  UCS4LE, BIG5HK, icv_test::ucs4le_big5hk_rules},
                    source_module{"Utf8", icv_test::built_module("UTF-8", "BIG5-HKSCS2004"), UTF8,
                                  BIG5HK, icv_test::utf8_big5hk_rules}),
    [](const testing::TestParamInfo<source_module> &info) { return info.param.name; });

// The UTF-8 reader keeps state: U+FEFF stands for no character only at the
// start of the input. A look-ahead that waits for a cut-off character has
// read past the start, which the reader must remember when the call stops.
TEST(HexRestorationSplit, AUtf8CharacterWaitedForIsReadWithTheReadersStateAfterTheHeldOnes) {
    const icv_test::module m(icv_test::built_module("UTF-8", "BIG5-HKSCS2004"));
    icv_test::expect_row(
        m, {"U+FEFF after the start of a sequence", "IL--4\xEF\xBB\xBF", IL, "IL--4?", 8},
        icv_test::utf8_big5hk_rules);
}

// A caller whose buffer ends inside a UCS-4LE character: the look-ahead
// holds the five characters before it and waits for its last byte.
TEST(HexRestorationSplit, AUcs4leCharacterCutOffInsideASequenceIsWaitedFor) {
    const icv_test::module m(icv_test::built_module("UCS-4LE", "BIG5-HKSCS2004"));
    const std::string sequence = ucs4le("IL--1B");
    icv_test::run_scripts(
        m,
        {{"the sequence offered as 23 bytes, then the last one",
          IL,
          {{.input = sequence.substr(0, 23),
            .output = "",
            .error = EINVAL,
            .consumed = 20,
            .watched = 5},
           {.input = sequence.substr(20), .output = "\x1B", .consumed = 4, .watched = 0}}}},
        icv_test::ucs4le_big5hk_rules, &generic_iconv_state::hex_len);
}

} // namespace
