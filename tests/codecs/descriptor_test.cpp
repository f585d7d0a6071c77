// The data and function slots of the descriptors, and the hex digit
// function that all of them point to.
#include "encodings/BIG5-HKSCS2004.h"
#include "encodings/UCS-4.h"
#include "encodings/UTF-8.h"
#include "tests/codecs/codec_handle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using codec_test::codec_handle;

struct descriptor_row {
    const char *name;
    const encoding_desc *desc;
    bool has_init_udata;
    bool checkpoints_udata;
};

const descriptor_row descriptors[] = {
    {"BIG5-HKSCS", &big5hk_desc, false, false},
    {"UCS-4LE", &ucs4le_desc, true, false},
    {"UTF-8", &utf8_desc, true, true},
};

std::vector<uint32_t> chars_of(const uint32_t *chars, size_t len_bytes) {
    return {chars, chars + len_bytes / sizeof(uint32_t)};
}

TEST(Descriptor, ReplacementAndPrefixesAreQuestionMarkNiAndIl) {
    for (const auto &row : descriptors) {
        SCOPED_TRACE(row.name);
        const encoding_desc &d = *row.desc;
        EXPECT_EQ(d.non_id_chars_len, 4u);
        EXPECT_EQ(d.non_id_prefix_len, 16u);
        EXPECT_EQ(d.illegal_prefix_len, 16u);
        EXPECT_EQ(chars_of(d.non_id_chars, d.non_id_chars_len), std::vector<uint32_t>({'?'}));
        EXPECT_EQ(chars_of(d.non_id_prefix, d.non_id_prefix_len),
                  std::vector<uint32_t>({'N', 'I', '-', '-'}));
        EXPECT_EQ(chars_of(d.illegal_prefix, d.illegal_prefix_len),
                  std::vector<uint32_t>({'I', 'L', '-', '-'}));
    }
}

TEST(Descriptor, MandatorySlotsSetAndRecordSlotsOnlyWhereTheEncodingKeepsState) {
    for (const auto &row : descriptors) {
        SCOPED_TRACE(row.name);
        const encoding_desc &d = *row.desc;
        EXPECT_NE(d.hex_to_int, nullptr);
        EXPECT_NE(d.read_char, nullptr);
        EXPECT_NE(d.output_char, nullptr);
        EXPECT_NE(d.inc_to_ucs4, nullptr);
        EXPECT_NE(d.ucs4_to_inc, nullptr);
        EXPECT_EQ(d.init_udata != nullptr, row.has_init_udata);
        EXPECT_EQ(d.save_udata != nullptr, row.checkpoints_udata);
        EXPECT_EQ(d.restore_udata != nullptr, row.checkpoints_udata);
        EXPECT_EQ(d.read_wchar, nullptr);
        EXPECT_EQ(d.output_wchar, nullptr);
        EXPECT_EQ(d.output_reset, nullptr);
    }
}

// Hex restoration compares incs read from the input with the prefix
// characters, so writing a prefix character and reading it back must give
// that very character as the encoding's inc.
TEST(Descriptor, PrefixCharactersReadBackAsTheirOwnIncs) {
    for (const auto &row : descriptors) {
        SCOPED_TRACE(row.name);
        codec_handle h(*row.desc);
        const encoding_desc &d = *row.desc;
        for (const auto &prefix : {chars_of(d.illegal_prefix, d.illegal_prefix_len),
                                   chars_of(d.non_id_prefix, d.non_id_prefix_len)}) {
            for (uint32_t c : prefix) {
                unsigned char buf[4];
                int written = d.output_char(&h.st, c, buf, sizeof buf);
                ASSERT_GT(written, 0);
                inc read_back = NO_CHARACTER_INC;
                EXPECT_EQ(d.read_char(&h.st, buf, static_cast<size_t>(written), &read_back),
                          written);
                EXPECT_EQ(h.st._errno, 0);
                EXPECT_EQ(read_back, c);
            }
        }
    }
}

struct hex_case {
    inc c;
    int value;
};

const hex_case hex_cases[] = {
    {'0', 0},    {'9', 9},    {'A', 10},    {'F', 15},    {'a', 10},
    {'f', 15},   {'/', -1},   {':', -1},    {'@', -1},    {'G', -1},
    {'`', -1},   {'g', -1},   {'-', -1},    {0x00, -1},   {0xFF, -1},
    {0x130, -1}, {0x141, -1}, {0xFF10, -1}, {0x3030, -1}, {NO_CHARACTER_INC, -1},
};

// 0x130, 0x141 and 0x3030 end in a digit's byte: a function that looks only
// at the low byte takes them for digits.
TEST(Descriptor, HexToIntAcceptsOnlyAsciiHexDigits) {
    for (const auto &row : descriptors) {
        SCOPED_TRACE(row.name);
        for (const auto &hc : hex_cases) {
            EXPECT_EQ(row.desc->hex_to_int(hc.c), hc.value) << "inc 0x" << std::hex << hc.c;
        }
    }
}

} // namespace
