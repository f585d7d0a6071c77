// Unicode into BIG5-HKSCS:2004, from UCS-4LE and from UTF-8: every code of
// the table comes back from a round trip through both directions, the four
// letter-and-mark sequences become their codes however the input is cut
// into calls (inside a character's bytes too), and characters without a
// code meet the non-identical policies.
#include "encodings/big5hk_unicode_tab.h"
#include "tests/support/big5hk_reverse_code.h"
#include "tests/support/built_pairs.h"
#include "tests/support/streaming.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using icv_test::call_result;
using icv_test::convert;
using icv_test::FAILED;
using icv_test::flush;
using icv_test::handle;
using icv_test::module;
using icv_test::stream_outcome;
using icv_test::ucs4le;
using icv_test::utf8;

// One Unicode encoding with the two modules that convert between it and
// BIG5-HKSCS:2004.
struct unicode_form {
    // The suffix generator at the end of the file compares this with "UTF-8" and calls every other
    // form Ucs4le, so a third form needs a suffix of its own there or two tests would share a
    // name.
    const char *name;
    const char *from_big5hk_path;
    const char *to_big5hk_path;
    // Gives the bytes of one code point. Expected byte counts are taken from its result because
    // they differ by form: U+FFFD is four bytes in UCS-4LE and three in UTF-8.
    std::string (*encode)(uint32_t value);
};

// The table needs a function with exactly the signature of the encode pointer; ucs4le takes text
// as well as single values.
std::string ucs4le_value(uint32_t value) {
    return ucs4le(value);
}

const unicode_form FORMS[] = {
    {"UCS-4LE", icv_test::built_module("BIG5-HKSCS2004", "UCS-4LE"),
     icv_test::built_module("UCS-4LE", "BIG5-HKSCS2004"), ucs4le_value},
    {"UTF-8", icv_test::built_module("BIG5-HKSCS2004", "UTF-8"),
     icv_test::built_module("UTF-8", "BIG5-HKSCS2004"), utf8},
};

// Loads a module on the first request for its path and keeps it until the program ends, so the
// returned reference stays valid. The map entry starts as a null pointer; if loading throws, it
// stays null and the next call tries again.
const module &loaded(const char *path) {
    static std::map<std::string, std::unique_ptr<module>> modules;
    std::unique_ptr<module> &m = modules[path];
    if (!m)
        m = std::make_unique<module>(path);
    return *m;
}

class UnicodeForm : public ::testing::TestWithParam<unicode_form> {
  protected:
    const module &from_big5hk() const { return loaded(GetParam().from_big5hk_path); }
    const module &to_big5hk() const { return loaded(GetParam().to_big5hk_path); }
    std::string encoded(const std::vector<uint32_t> &values) const {
        std::string bytes;
        for (const uint32_t v : values)
            bytes += GetParam().encode(v);
        return bytes;
    }
};

// Writes a two-byte code lead byte first, so 0x8862 becomes 88 62. A code below 0x100 would get a
// NUL in front.
std::string big5(uint32_t code) {
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// One call with ample room and a flush; the output of both.
std::string convert_all(const module &m, uint32_t flags, const std::string &input,
                        size_t *result = nullptr) {
    handle h(m, flags);
    const call_result c = convert(m, h.get(), input, icv_test::ample_room(input.size()));
    EXPECT_NE(c.result, FAILED) << "errno " << c.error;
    EXPECT_EQ(c.consumed, input.size());
    if (result != nullptr)
        *result = c.result;
    // A letter at the end of the input may still be waiting for a mark, so its code can come out
    // only here. Without the flush, a lone U+00CA could lose its 88 66. The count handed back
    // through result is that of the conversion call alone.
    const call_result f = flush(m, h.get(), icv_test::ample_room(input.size()));
    EXPECT_NE(f.result, FAILED);
    return c.output + f.output;
}

constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Builds one long string of codes and, beside it, the string expected back. Where two codes share
// a value, the reverse map names the one that returns, so the expected code differs from the one
// sent.
TEST_P(UnicodeForm, EveryCodeComesBackAndASharedValueAsItsF9Code) {
    const std::map<uint32_t, uint32_t> &reverse_code =
        icv_test::big5hk_reverse_code_of_each_value();
    std::string codes;
    std::string expected;
    size_t shared = 0;
    for (const code_pair &entry : big5hk_unicode_tab) {
        // These codes have no way back: U+FFFD has no code and would return as a question mark.
        if (entry.value == REPLACEMENT_CHARACTER)
            continue;
        codes += big5(entry.key);
        const uint32_t back = reverse_code.at(entry.value);
        expected += big5(back);
        // Adds one for each code that returns as a different one; the total checked below keeps
        // the reverse map from hiding further mismatches.
        shared += back != entry.key;
    }
    EXPECT_EQ(shared, 8u) << "the A2 codes of the eight shared box-drawing values";
    const std::string unicode = convert_all(from_big5hk(), 0, codes);
    const std::string back = convert_all(to_big5hk(), 0, unicode);
    // Comparing inside EXPECT_TRUE keeps a failure message down to the two sizes instead of
    // printing both long binary strings.
    EXPECT_TRUE(back == expected) << back.size() << " bytes back for " << expected.size();
}

TEST_P(UnicodeForm, TheSevenReplacementCodesComeBackAsReplacements) {
    size_t result = 0;
    const std::string replacement = GetParam().encode(REPLACEMENT_CHARACTER);
    EXPECT_EQ(convert_all(to_big5hk(), 0, replacement, &result), "?");
    EXPECT_EQ(result, replacement.size()) << "the input bytes of the character without a code";
}

// A named case of UCS-4 values and the BIG5-HKSCS bytes they become.
struct composition_case {
    const char *name;
    std::vector<uint32_t> input;
    std::string output;
    // Holds the code point and not a byte count, since the count depends on the form: 0x301 is
    // four bytes in UCS-4LE and two in UTF-8. Zero means that everything converts.
    size_t unconverted; // characters without a code, each counted by its input bytes
};

// The literal before "B" is split because B is a hex digit and would be read into the \x66 escape.
// The row with a NUL passes its length, or the string would end at the NUL.
const std::vector<composition_case> COMPOSITION_CASES = {
    {"E circumflex and macron", {0xCA, 0x304}, "\x88\x62", 0},
    {"E circumflex and caron", {0xCA, 0x30C}, "\x88\x64", 0},
    {"e circumflex and macron", {0xEA, 0x304}, "\x88\xA3", 0},
    {"e circumflex and caron", {0xEA, 0x30C}, "\x88\xA5", 0},
    {"E circumflex alone", {0xCA}, "\x88\x66", 0},
    {"e circumflex alone", {0xEA}, "\x88\xA7", 0},
    {"E circumflex before a letter",
     {0xCA, 'B'},
     "\x88\x66"
     "B",
     0},
    {"E circumflex before another mark", {0xCA, 0x301}, "\x88\x66?", 0x301},
    {"E circumflex, NUL, A", {0xCA, 0, 'A'}, std::string("\x88\x66\0A", 4), 0},
    {"two letters, the second with its mark", {0xCA, 0xCA, 0x304}, "\x88\x66\x88\x62", 0},
    {"a mark alone", {0x304}, "?", 0x304},
    {"the pieces of the PUA value itself", {0xF325}, "\x88\x62", 0},
};

TEST_P(UnicodeForm, LetterAndMarkBecomeOneCode) {
    for (const composition_case &c : COMPOSITION_CASES) {
        SCOPED_TRACE(c.name);
        size_t result = 0;
        EXPECT_EQ(convert_all(to_big5hk(), 0, encoded(c.input), &result), c.output);
        // Zero has to be handled apart: encoding it would give the bytes of U+0000, four or one,
        // and not a count of none.
        const size_t unconverted_bytes =
            c.unconverted != 0 ? GetParam().encode(c.unconverted).size() : 0;
        EXPECT_EQ(result, unconverted_bytes);
    }
}

// The case converted in two calls, cut at `split`, each call continued with
// `room` bytes as a caller does, then flushed.
std::string convert_in_two_parts(const module &m, const std::string &input, size_t split,
                                 size_t room) {
    bool stalled = false;
    const stream_outcome s = icv_test::convert_in_calls(
        m, 0, input, icv_test::noting_stalls(icv_test::split_in_two(split, room), stalled));
    // The text returned here matches no expected output, so a stall or an error fails the caller's
    // comparison and shows the errno.
    if (stalled || s.error != 0)
        return "stuck with errno " + std::to_string(s.error);
    return s.output;
}

TEST_P(UnicodeForm, AnySplitAndAnyRoomGiveTheOutputOfOneCall) {
    for (const composition_case &c : COMPOSITION_CASES) {
        const std::string input = encoded(c.input);
        // Both ends are included, so the first or the second part may be empty. In UCS-4LE a
        // letter and its mark are eight bytes, which gives nine splits.
        for (size_t split = 0; split <= input.size(); ++split) {
            // Two bytes is the least room that holds a two-byte code; anything smaller could never
            // make progress. The upper bound is one more than the whole output needs: a four-byte
            // result is tried with rooms 2 to 5.
            for (size_t room = 2; room <= c.output.size() + 1; ++room) {
                ASSERT_EQ(convert_in_two_parts(to_big5hk(), input, split, room), c.output)
                    << c.name << ", split " << split << ", room " << room;
            }
        }
    }
}

TEST_P(UnicodeForm, ValuesWithoutACodeMeetTheirPolicy) {
    struct policy_case {
        const char *name;
        uint32_t flags;
        uint32_t value;
        std::string output;
    };
    const policy_case cases[] = {
        {"replacement character, default", 0, REPLACEMENT_CHARACTER, "A?B"},
        {"a Latin-1 letter the table lacks, default", 0, 0xC4, "A?B"},
        {"the last code point, default", 0, 0x10FFFF, "A?B"},
        {"dropped", FLAG_NON_ID_DROP, REPLACEMENT_CHARACTER, "AB"},
        {"transliteration without a library", FLAG_NON_ID_TRANSLIT, 0x10FFFF, "A?B"},
        {"illegal flags do not act", FLAG_ILLEGAL_DROP | FLAG_ILLEGAL_TO_HEX, 0xC4, "A?B"},
    };
    for (const policy_case &c : cases) {
        SCOPED_TRACE(c.name);
        size_t result = 0;
        EXPECT_EQ(convert_all(to_big5hk(), c.flags, encoded({'A', c.value, 'B'}), &result),
                  c.output);
        // The count is the source bytes of the middle character whatever the policy writes, even
        // when it is dropped; A and B add nothing. For U+00C4 it is four in UCS-4LE and two in
        // UTF-8.
        EXPECT_EQ(result, GetParam().encode(c.value).size());
    }
}

// Each source byte gets its own NI-- group, in input order. U+FFFD gives FD, FF, 00, 00 from
// UCS-4LE and EF, BF, BD from UTF-8.
TEST_P(UnicodeForm, ASpelledOutCharacterIsItsSourceBytes) {
    std::string expected = "A";
    // The byte must be unsigned: as a signed char, 0xFD would be negative and the shift would
    // index before the digits.
    for (const unsigned char byte : GetParam().encode(REPLACEMENT_CHARACTER)) {
        static const char digits[] = "0123456789ABCDEF";
        expected += std::string("NI--") + digits[byte >> 4] + digits[byte & 0xF];
    }
    expected += "B";
    EXPECT_EQ(
        convert_all(to_big5hk(), FLAG_NON_ID_TO_HEX, encoded({'A', REPLACEMENT_CHARACTER, 'B'})),
        expected);
}

TEST_P(UnicodeForm, IllegalBytesSpelledOutComeBackThroughTheOtherDirection) {
    const std::string original = "Hi \xA4\x40\x81\x40z\x80\xFF\xA4\n\xFE\xFE\x88\x62\xC8\xA5!";
    const std::string spelled = convert_all(from_big5hk(), FLAG_ILLEGAL_TO_HEX, original);
    // Proves that the illegal bytes really were spelled out before the way back is tested. The
    // pattern is encoded too, because in UCS-4LE each of its characters takes four bytes.
    ASSERT_NE(spelled.find(encoded({'I', 'L', '-', '-', '8', '1'})), std::string::npos);
    EXPECT_TRUE(convert_all(to_big5hk(), FLAG_ILLEGAL_FROM_HEX, spelled) == original);
}

INSTANTIATE_TEST_SUITE_P(Sources, UnicodeForm, ::testing::ValuesIn(FORMS),
                         [](const ::testing::TestParamInfo<unicode_form> &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // hyphenated form names cannot be used directly.
                             return std::string(info.param.name == std::string("UTF-8") ? "Utf8"
                                                                                        : "Ucs4le");
                         });

} // namespace
