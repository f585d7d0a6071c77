// BIG5-HKSCS:2004 to UCS-4 through big5hk_desc, and back with the full
// reverse table.
#include "encodings/BIG5-HKSCS2004.h"
#include "tests/support/big5hk_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

// Lies above both Unicode and the two-byte codes, so no real result can be mistaken for it.
constexpr uint32_t UNTOUCHED = 0xDEADBEEF;
constexpr size_t UNTOUCHED_LEN = 0xBADC0DE;

struct forward_result {
    int ret;
    uint32_t ucs4[2]; // the second value shows whether more than one was stored
    size_t ucs4_len;
};

// Presets both values and the length before the call, so the tests can tell a store from an output
// that was left alone.
forward_result to_ucs4(inc c) {
    forward_result r{0, {UNTOUCHED, UNTOUCHED}, UNTOUCHED_LEN};
    r.ret = big5hk_desc.inc_to_ucs4(r.ucs4, &r.ucs4_len, c);
    return r;
}

struct mapped_case {
    const char *name;
    inc code;
    uint32_t ucs4;
};

// The rows sit at the edges of the table and its ranges. 0xA2A4 and 0xF9F9 both give U+2550, the
// shared value that the reverse tests below have to allow for.
const mapped_case mapped_codes[] = {
    {"ASCII without the table", 0x41, 0x41},
    {"NUL", 0x00, 0x00},
    {"highest single byte", 0x7F, 0x7F},
    {"first entry, private use", 0x8840, 0xF303},
    {"first value above the BMP", 0x8845, 0x2010C},
    {"private use code is one code point", 0x8862, 0xF325},
    {"first symbol", 0xA140, 0x3000},
    {"U+FFFD is a value, not an error", 0xA1C3, 0xFFFD},
    {"first code of a shared value", 0xA2A4, 0x2550},
    {"second code of a shared value", 0xF9F9, 0x2550},
    {"first ideograph", 0xA440, 0x4E00},
    {"first entry of the C940-F9D5 range", 0xC940, 0x4E42},
    {"last cell of lead F9", 0xF9FE, 0xFFED},
    {"last entry", 0xFEFE, 0x79D4},
};

TEST(Big5hkToUcs4, MappedCodesStoreOneValueOfFourBytes) {
    for (const auto &mc : mapped_codes) {
        SCOPED_TRACE(mc.name);
        forward_result r = to_ucs4(mc.code);
        EXPECT_EQ(r.ret, 4);
        EXPECT_EQ(r.ucs4[0], mc.ucs4);
        EXPECT_EQ(r.ucs4[1], UNTOUCHED);
        // The length counts bytes, not characters: one UCS-4 value is 4.
        EXPECT_EQ(r.ucs4_len, 4u);
    }
}

// Both ends are included, so a row with first equal to last tests a single code.
struct unmapped_range {
    const char *name;
    inc first;
    inc last;
};

const unmapped_range unmapped_codes[] = {
    {"lowest lead the reader accepts", 0x8140, 0x8140},
    {"a lead below the table", 0x87A1, 0x87A1},
    {"just below the first entry", 0x87FE, 0x87FE},
    {"empty tail of lead 88", 0x88AB, 0x88FE},
    {"empty cells at the start of lead 8D", 0x8D40, 0x8D5F},
    {"empty tail of lead A3", 0xA3C0, 0xA3FE},
    {"empty cells in lead C8", 0xC8A5, 0xC8CC},
    {"above the last entry", 0xFEFF, 0xFEFF},
};

TEST(Big5hkToUcs4, CodesWithoutEntryFailAndStoreNothing) {
    for (const auto &range : unmapped_codes) {
        SCOPED_TRACE(range.name);
        for (inc code = range.first; code <= range.last; ++code) {
            forward_result r = to_ucs4(code);
            EXPECT_EQ(r.ret, 0) << "code 0x" << std::hex << code;
            // A failed lookup must leave the value and the length as they were, not merely return
            // 0.
            EXPECT_EQ(r.ucs4[0], UNTOUCHED) << "code 0x" << std::hex << code;
            EXPECT_EQ(r.ucs4_len, UNTOUCHED_LEN) << "code 0x" << std::hex << code;
        }
    }
}

// Converts one value back, turning a return of 0 into an empty optional. The checks are EXPECT
// because gtest's ASSERT macros cannot be used in a function that returns a value.
std::optional<inc> to_big5hk(uint32_t ucs4) {
    inc code = UNTOUCHED;
    int ret = big5hk_desc.ucs4_to_inc(&code, &ucs4, sizeof ucs4);
    if (ret == 0) {
        EXPECT_EQ(code, UNTOUCHED) << "a failed conversion stored an inc";
        return std::nullopt;
    }
    // The return is 4 for ASCII and two-byte codes alike, so it does not tell the length of the
    // code.
    EXPECT_EQ(ret, 4);
    return code;
}

// Values U+0000-U+007F are not in the reverse table, so they convert only
// when the table is not consulted for them.
TEST(Ucs4ToBig5hkFull, AsciiMapsToItselfWithoutTheTable) {
    for (uint32_t ucs4 = 0; ucs4 < 0x80; ++ucs4) {
        // Comparing optionals makes a failed conversion an ordinary mismatch, and keeps code 0 for
        // U+0000 distinct from no code.
        EXPECT_EQ(to_big5hk(ucs4), std::optional<inc>(ucs4));
    }
}

struct reverse_case {
    const char *name;
    uint32_t ucs4;
    std::vector<inc> accepted; // empty: the value has no code
};

// Keys are paired with near neighbours that must fail: 0x00A2 with 0x00A1, and 0x2F9D4 with
// 0x2F9D5. A search that settles for the closest key would give those neighbours a code.
const reverse_case reverse_cases[] = {
    {"first ideograph", 0x4E00, {0xA440}},
    {"value of two codes gives its F9 code", 0x2550, {0xF9F9}},
    {"first key of the table", 0x00A2, {0xA246}},
    {"private use", 0xF303, {0x8840}},
    {"plane 2", 0x2010C, {0x8845}},
    {"last key of the table", 0x2F9D4, {0x8FF0}},
    {"first value above ASCII", 0x0080, {}},
    {"Latin-1 value without a code", 0x00A1, {}},
    {"U+FFFD has no code", 0xFFFD, {}},
    {"above the last key", 0x2F9D5, {}},
    {"beyond Unicode", 0x110000, {}},
    {"no-character inc", NO_CHARACTER_INC, {}},
};

TEST(Ucs4ToBig5hkFull, ValuesMapThroughTheReverseTableOrFail) {
    for (const auto &rc : reverse_cases) {
        SCOPED_TRACE(rc.name);
        std::optional<inc> code = to_big5hk(rc.ucs4);
        if (rc.accepted.empty()) {
            EXPECT_FALSE(code.has_value());
            continue;
        }
        // Must be ASSERT, since the next check dereferences the optional.
        ASSERT_TRUE(code.has_value());
        EXPECT_TRUE(std::find(rc.accepted.begin(), rc.accepted.end(), *code) != rc.accepted.end())
            << "got 0x" << std::hex << *code;
    }
}

TEST(Ucs4ToBig5hkFull, OnlyTheFirstValueIsConvertedWhateverTheLength) {
    const uint32_t ucs4[] = {0x4E00, 0x41};
    // Lengths of 0, 4 and 8 bytes must all give 0xA440. Using the last value instead would give
    // 0x41 for the length of 8.
    for (size_t ucs4_len : {size_t{0}, sizeof(uint32_t), sizeof ucs4}) {
        inc code = UNTOUCHED;
        EXPECT_EQ(big5hk_desc.ucs4_to_inc(&code, ucs4, ucs4_len), 4);
        EXPECT_EQ(code, 0xA440u) << "ucs4_len " << ucs4_len;
    }
}

// Every code that the reader can produce either has no value, or has one that
// leads back through the reverse table to a code of the same value. Only the
// eight values that two codes share may come back as the other code, and
// U+FFFD has no way back at all.
TEST(Big5hkRoundTrip, EveryCodeOfTheGridMapsBackToACodeOfTheSameValue) {
    // The counts are compared with fixed totals at the end; without them, a lookup that failed for
    // every code would skip the whole loop body and pass.
    size_t mapped = 0;
    size_t replacement = 0;
    size_t back_to_other_code = 0;
    for (const inc code : icv_test::big5hk_grid_codes()) {
        forward_result r = to_ucs4(code);
        if (r.ret == 0)
            continue;
        ++mapped;
        std::optional<inc> back = to_big5hk(r.ucs4[0]);
        // Tested before the ASSERT below, which would otherwise end the test at the first code for
        // U+FFFD.
        if (r.ucs4[0] == 0xFFFD) {
            ++replacement;
            EXPECT_FALSE(back.has_value()) << "code 0x" << std::hex << code;
            continue;
        }
        ASSERT_TRUE(back.has_value()) << "code 0x" << std::hex << code;
        // Compares values rather than codes: 0xA2A4 gives U+2550, which comes back as 0xF9F9, and
        // that gives U+2550 again.
        EXPECT_EQ(to_ucs4(*back).ucs4[0], r.ucs4[0]) << "code 0x" << std::hex << code;
        // Adds 1 when the code differs. Of a shared pair only one code counts: 0xA2A4 returns as
        // 0xF9F9, while 0xF9F9 returns as itself. Eight shared values therefore give 8, not 16.
        back_to_other_code += *back != code;
    }
    // Includes the 7 codes for U+FFFD, so 18272 codes make the full round trip.
    EXPECT_EQ(mapped, 18279u);
    EXPECT_EQ(replacement, 7u);
    EXPECT_EQ(back_to_other_code, 8u);
}

} // namespace
