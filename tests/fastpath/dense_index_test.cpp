// The dense indexes must agree with the binary search of the sorted tables,
// which stay the source of truth: the forward ones on every code of the grid,
// the reverse one on every code point of the planes it covers and on values
// beyond them.
#include "encodings/BIG5-HKSCS2004.h"
#include "encodings/UTF-8.h"
#include "encodings/big5hk_dense_index.h"
#include "encodings/big5hk_reverse_dense_index.h"
#include "encodings/big5hk_utf8_dense_index.h"
#include "tests/support/big5hk_bytes.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

TEST(Big5hkDenseIndex, AgreesWithTableSearchForEveryLeadAndTrail) {
    size_t mapped = 0;
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        for (unsigned trail = 0x00; trail <= 0xFF; ++trail) {
            const uint32_t dense = big5hk_dense_index[big5hk_dense_slot(
                static_cast<unsigned char>(lead), static_cast<unsigned char>(trail))];
            const bool is_code = icv_test::is_lead(lead) && icv_test::is_trail(trail);
            if (!is_code) {
                EXPECT_EQ(dense, 0u) << std::hex << lead << " " << trail;
                continue;
            }
            uint32_t ucs4 = 0;
            size_t ucs4_len = 0;
            const int found = big5hk_desc.inc_to_ucs4(&ucs4, &ucs4_len, lead << 8 | trail);
            EXPECT_EQ(dense, found > 0 ? ucs4 : 0u) << std::hex << lead << " " << trail;
            mapped += found > 0;
        }
    }
    EXPECT_EQ(mapped, 18279u);
}

// After the pairs' slots, both forward indexes hold each ASCII byte as
// itself, its UCS-4 value and its UTF-8 form alike, and 0 for NUL, which the
// windows of the fast paths leave to the plain route.
TEST(Big5hkDenseIndexes, HoldEveryAsciiByteAsItselfAfterThePairs) {
    ASSERT_EQ(big5hk_dense_index.size(), BIG5HK_DENSE_PAIR_SLOTS + 0x80);
    ASSERT_EQ(big5hk_utf8_dense_index.size(), BIG5HK_DENSE_PAIR_SLOTS + 0x80);
    for (unsigned ascii = 0; ascii < 0x80; ++ascii) {
        EXPECT_EQ(big5hk_dense_index[BIG5HK_DENSE_PAIR_SLOTS + ascii], ascii) << ascii;
        EXPECT_EQ(big5hk_utf8_dense_index[BIG5HK_DENSE_PAIR_SLOTS + ascii], ascii) << ascii;
    }
}

// What the UTF-8 writer makes of the value that the table search gives a
// code: its bytes packed from the low byte up, and their count; nothing for
// a code without a value.
struct written_form {
    uint32_t packed = 0;
    size_t length = 0;
};

written_form written_utf8(unsigned lead, unsigned trail) {
    uint32_t ucs4 = 0;
    size_t ucs4_len = 0;
    if (big5hk_desc.inc_to_ucs4(&ucs4, &ucs4_len, lead << 8 | trail) <= 0)
        return {};
    generic_iconv_state st{};
    unsigned char bytes[4] = {};
    const int written = utf8_desc.output_char(&st, ucs4, bytes, sizeof(bytes));
    written_form form;
    memcpy(&form.packed, bytes, sizeof(form.packed));
    form.length = written > 0 ? static_cast<size_t>(written) : 0;
    return form;
}

TEST(Big5hkUtf8DenseIndex, HoldsWhatTheWriterWritesForEveryLeadAndTrail) {
    size_t mapped = 0;
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        for (unsigned trail = 0x00; trail <= 0xFF; ++trail) {
            const uint32_t packed = big5hk_utf8_dense_index[big5hk_dense_slot(
                static_cast<unsigned char>(lead), static_cast<unsigned char>(trail))];
            const bool is_code = icv_test::is_lead(lead) && icv_test::is_trail(trail);
            const written_form expected = is_code ? written_utf8(lead, trail) : written_form{};
            ASSERT_EQ(packed, expected.packed) << std::hex << lead << " " << trail;
            if (expected.length != 0) {
                ++mapped;
                ASSERT_EQ(packed_utf8_length(packed), expected.length)
                    << std::hex << lead << " " << trail;
            }
        }
    }
    EXPECT_EQ(mapped, 18279u);
}

// The code the table search gives a value from U+0080 up, 0 for none.
uint32_t searched_code(uint32_t value) {
    inc code = 0;
    return big5hk_desc.ucs4_to_inc(&code, &value, sizeof(value)) > 0 ? code : 0;
}

TEST(Big5hkReverseDenseIndex, AgreesWithTableSearchForEveryCodePoint) {
    size_t mapped = 0;
    for (uint32_t value = 0; value <= 0x3FFFF; ++value) {
        const uint32_t expected = value < 0x80 ? 0 : searched_code(value);
        ASSERT_EQ(big5hk_reverse_dense_code(value), expected) << std::hex << value;
        mapped += expected != 0;
    }
    EXPECT_EQ(mapped, 18264u);
}

TEST(Big5hkReverseDenseIndex, HasNoCodeBeyondPlaneTwo) {
    for (uint64_t value = 0x40000; value <= 0xFFFFFFFF; value += 0xFFF1)
        ASSERT_EQ(big5hk_reverse_dense_code(static_cast<uint32_t>(value)), 0) << std::hex << value;
    for (uint32_t value :
         {0x10FFFFu, 0x110000u, 0x7FFFFFFFu, 0x80000000u, 0x8000FEFFu, 0xFFFF4E00u, 0xFFFFFFFFu}) {
        EXPECT_EQ(searched_code(value), 0u) << std::hex << value;
        EXPECT_EQ(big5hk_reverse_dense_code(value), 0) << std::hex << value;
    }
}

} // namespace
