// The UCS-4LE reader and writer with their byte-order record, and the
// identity conversions, called through ucs4le_desc.
#include "encodings/UCS-4.h"
#include "tests/codecs/codec_handle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

using codec_test::assertion_regex;
using codec_test::bytes;
using codec_test::codec_handle;
using codec_test::UNTOUCHED;
using codec_test::write_case;

// The record's word: order_set in bits 0-3, little_endian in 4-7, bom_done
// in 8-11. Bits 12-31 carry nothing, and every change must keep them.
constexpr uint32_t FIELD_BITS = 0xFFF;
constexpr uint32_t FRESH = 0x000;
// Each of the three fields holds 1: order_set gives 0x001, little_endian 0x010 and bom_done 0x100.
constexpr uint32_t ASSIGNED = 0x111;
// The low 12 bits are zero, so a field value can be ORed in without a clash: with ASSIGNED the
// word is 0xA5C3E111.
constexpr uint32_t SPARE_PATTERN = 0xA5C3E000;

// Copies the record's first four bytes out as one number, so that fields and spare bits can be
// compared together.
uint32_t word_of(const void *record) {
    uint32_t word;
    memcpy(&word, record, sizeof word);
    return word;
}

void set_word(void *record, uint32_t word) {
    memcpy(record, &word, sizeof word);
}

TEST(Ucs4Udata, InitAllocatesAFreshRecordWhenNoneExists) {
    void *record = nullptr;
    ASSERT_GT(ucs4le_desc.init_udata(&record), 0);
    ASSERT_NE(record, nullptr);
    // The mask leaves the spare bits out, since this test asks nothing of them in a new record.
    EXPECT_EQ(word_of(record) & FIELD_BITS, FRESH);
    free(record);
}

// Every field is set to 15, which also counts as true, so that a reset which
// clears only the values 1 shows.
TEST(Ucs4Udata, InitResetsAnExistingRecordInPlaceKeepingSpareBits) {
    void *record = malloc(sizeof(unicode_udata));
    ASSERT_NE(record, nullptr);
    set_word(record, SPARE_PATTERN | FIELD_BITS);
    // init_udata gets the pointer's address and could replace it, so the old value is kept to show
    // that the record was reset and not reallocated.
    void *const before = record;
    EXPECT_GT(ucs4le_desc.init_udata(&record), 0);
    EXPECT_EQ(record, before);
    EXPECT_EQ(word_of(record), SPARE_PATTERN | FRESH);
    free(record);
}

// A handle whose two records carry SPARE_PATTERN in their spare bits, so that
// each test also checks that nothing disturbs them.
class Ucs4Codec : public testing::Test {
  protected:
    void SetUp() override { fresh_records(); }

    // The handle's constructor has already created both records; here they are only reset. _errno
    // is cleared too, because the table tests use one handle for all their rows.
    void fresh_records() {
        fresh_record(h.st.from_enc_udata);
        fresh_record(h.st.to_enc_udata);
        h.st._errno = 0;
    }

    // Fills the word first and lets init_udata clear the fields, which leaves exactly
    // SPARE_PATTERN. A failed assertion returns from this function only, not from the test that
    // called it.
    static void fresh_record(void *&record) {
        set_word(record, SPARE_PATTERN | FIELD_BITS);
        ASSERT_GT(ucs4le_desc.init_udata(&record), 0);
    }

    int read(const bytes &input, inc *out) {
        return ucs4le_desc.read_char(&h.st, input.data(), input.size(), out);
    }

    uint32_t reader_word() const { return word_of(h.st.from_enc_udata); }
    uint32_t writer_word() const { return word_of(h.st.to_enc_udata); }

    codec_handle h{ucs4le_desc};
};

// An illegal code unit has errno EILSEQ but still a length of 4, the bytes it takes up. An
// incomplete one has EINVAL and length 0.
struct read_case {
    const char *name;
    bytes input; // exactly the bytes left
    int errno_after;
    int ret_len;
    inc expected; // UNTOUCHED where nothing may be stored
};

// Bytes are in little-endian order: 00 4E 00 00 is 0x4E00, and the mark U+FEFF is FF FE 00 00. The
// mark gives NO_CHARACTER_INC as a later code unit too, not just at the start.
const read_case read_cases[] = {
    {"ASCII letter", {0x41, 0x00, 0x00, 0x00}, 0, 4, 0x41},
    {"NUL", {0x00, 0x00, 0x00, 0x00}, 0, 4, 0x00},
    {"only the first code unit is read", {0x00, 0x4E, 0x00, 0x00, 0x41}, 0, 4, 0x4E00},
    {"byte-order mark stands for no character", {0xFF, 0xFE, 0x00, 0x00}, 0, 4, NO_CHARACTER_INC},
    {"byte-order mark of the other order", {0x00, 0x00, 0xFE, 0xFF}, EILSEQ, 4, UNTOUCHED},
    {"noncharacter U+FFFE", {0xFE, 0xFF, 0x00, 0x00}, EILSEQ, 4, UNTOUCHED},
    {"noncharacter U+FFFF", {0xFF, 0xFF, 0x00, 0x00}, EILSEQ, 4, UNTOUCHED},
    {"first surrogate", {0x00, 0xD8, 0x00, 0x00}, EILSEQ, 4, UNTOUCHED},
    {"last surrogate", {0xFF, 0xDF, 0x00, 0x00}, EILSEQ, 4, UNTOUCHED},
    {"just below the surrogates", {0xFF, 0xD7, 0x00, 0x00}, 0, 4, 0xD7FF},
    {"just above the surrogates", {0x00, 0xE0, 0x00, 0x00}, 0, 4, 0xE000},
    {"U+FFFD", {0xFD, 0xFF, 0x00, 0x00}, 0, 4, 0xFFFD},
    {"noncharacter outside the BMP is accepted", {0xFE, 0xFF, 0x01, 0x00}, 0, 4, 0x1FFFE},
    {"beyond Unicode is accepted", {0x00, 0x00, 0x11, 0x00}, 0, 4, 0x110000},
    {"largest value", {0xFF, 0xFF, 0xFF, 0x7F}, 0, 4, 0x7FFFFFFF},
    {"above the largest value", {0x00, 0x00, 0x00, 0x80}, EILSEQ, 4, UNTOUCHED},
    {"three bytes left", {0x00, 0x4E, 0x00}, EINVAL, 0, UNTOUCHED},
    {"three bytes of a byte-order mark left", {0xFF, 0xFE, 0x00}, EINVAL, 0, UNTOUCHED},
    {"one byte left", {0x41}, EINVAL, 0, UNTOUCHED},
};

// Each row is read first as the first code unit of the input (fresh record)
// and then after another code unit (assigned record).
TEST_F(Ucs4Codec, ReaderReportsLengthErrorAndIncFirstOrLater) {
    for (const auto &rc : read_cases) {
        for (bool later : {false, true}) {
            SCOPED_TRACE(std::string(rc.name) +
                         (later ? ", later code unit" : ", first code unit"));
            fresh_records();
            inc got = UNTOUCHED;
            if (later) {
                ASSERT_EQ(read({0x41, 0x00, 0x00, 0x00}, &got), 4);
                // The first read stored 0x41, so the preset is restored; otherwise a row that must
                // store nothing would find 0x41.
                got = UNTOUCHED;
            }
            EXPECT_EQ(read(rc.input, &got), rc.ret_len);
            EXPECT_EQ(h.st._errno, rc.errno_after);
            EXPECT_EQ(got, rc.expected);
            // Four bytes are enough to assign the byte order, even when the code unit is then
            // refused: 00 D8 00 00 gives EILSEQ and ASSIGNED. With {0x41} alone, a fresh record
            // stays fresh.
            const bool assigned = later || rc.input.size() >= 4;
            EXPECT_EQ(reader_word(), SPARE_PATTERN | (assigned ? ASSIGNED : FRESH));
        }
    }
}

const write_case write_cases[] = {
    {"BMP character", 0x4E00, 4, 0, {0x00, 0x4E, 0x00, 0x00}},
    {"plane 2 character", 0x20021, 4, 0, {0x21, 0x00, 0x02, 0x00}},
    {"NUL", 0x00, 4, 0, {0x00, 0x00, 0x00, 0x00}},
    {"spare room stays untouched", 0x41, 8, 0, {0x41, 0x00, 0x00, 0x00}},
    {"the inc is written unchecked", 0xFFFFFFFE, 4, 0, {0xFE, 0xFF, 0xFF, 0xFF}},
    {"three bytes of room", 0x4E00, 3, E2BIG, {}},
    {"no room", 0x4E00, 0, E2BIG, {}},
};

// From a fresh record every row assigns the byte order, a failed write too,
// and no row writes a byte-order mark before the character.
TEST_F(Ucs4Codec, WriterWritesLittleEndianOrFailsWithE2big) {
    for (const auto &wc : write_cases) {
        SCOPED_TRACE(wc.name);
        fresh_records();
        unsigned char out[8];
        memset(out, 0xAA, sizeof out);
        // The size of the expected bytes is also the expected return value: 4 for a write, 0 when
        // the room is too small.
        EXPECT_EQ(ucs4le_desc.output_char(&h.st, wc.c, out, wc.room_bytes),
                  static_cast<int>(wc.expected.size()));
        EXPECT_EQ(h.st._errno, wc.errno_after);
        bytes want = wc.expected;
        // Pads the expectation with the fill byte, so the comparison covers all eight bytes. A
        // failed write must leave eight times 0xAA, and a write with spare room must leave the
        // last four.
        want.resize(sizeof out, 0xAA);
        EXPECT_EQ(bytes(out, out + sizeof out), want);
        // Unlike the reader, which leaves a fresh record alone when it has too few bytes, the
        // writer assigns the order even when it fails with E2BIG.
        EXPECT_EQ(writer_word(), SPARE_PATTERN | ASSIGNED);
    }
}

TEST_F(Ucs4Codec, WritesAfterAFailedWriteAndAfterAResetCarryNoMark) {
    unsigned char out[4];
    EXPECT_EQ(ucs4le_desc.output_char(&h.st, 0x4E00, out, 3), 0);
    // Clears the error of the short write, so that the next write starts without one pending.
    h.st._errno = 0;
    EXPECT_EQ(ucs4le_desc.output_char(&h.st, 0x4E00, out, sizeof out), 4);
    EXPECT_EQ(bytes(out, out + 4), bytes({0x00, 0x4E, 0x00, 0x00}));

    // Resets the writer's existing record, after which the next character must again come out
    // without a mark and assign the order anew.
    ASSERT_GT(ucs4le_desc.init_udata(&h.st.to_enc_udata), 0);
    EXPECT_EQ(writer_word(), SPARE_PATTERN | FRESH);
    EXPECT_EQ(ucs4le_desc.output_char(&h.st, 0x41, out, sizeof out), 4);
    EXPECT_EQ(bytes(out, out + 4), bytes({0x41, 0x00, 0x00, 0x00}));
    EXPECT_EQ(writer_word(), SPARE_PATTERN | ASSIGNED);
}

// The reader and the writer each keep to their own direction's record.
TEST_F(Ucs4Codec, ReaderAndWriterUseOnlyTheirOwnRecord) {
    unsigned char out[4];
    ASSERT_EQ(ucs4le_desc.output_char(&h.st, 0x41, out, sizeof out), 4);
    EXPECT_EQ(reader_word(), SPARE_PATTERN | FRESH);
    // The write above assigned the writer's record. Without this reset, the last check could not
    // show that reading leaves it fresh.
    fresh_records();
    inc got = UNTOUCHED;
    ASSERT_EQ(read({0x41, 0x00, 0x00, 0x00}, &got), 4);
    EXPECT_EQ(writer_word(), SPARE_PATTERN | FRESH);
}

struct identity_case {
    inc c;
    int ret; // -1: nothing stored
};

const identity_case to_ucs4_cases[] = {
    {NO_CHARACTER_INC, -1}, {0x00, 4},       {0x41, 4},       {0x10FFFF, 4},
    {0x7FFFFFFF, 4},        {0xFFFFFFFE, 4}, {0xFFFF0000, 4},
};

// A refusal here returns -1, while the BIG5-HKSCS lookup returns 0 for a code without a value. In
// both cases the output places stay as they were.
TEST(Ucs4Identity, IncToUcs4RefusesOnlyTheNoCharacterInc) {
    for (const auto &ic : to_ucs4_cases) {
        uint32_t ucs4 = UNTOUCHED;
        size_t ucs4_len = 0xBADC0DE;
        EXPECT_EQ(ucs4le_desc.inc_to_ucs4(&ucs4, &ucs4_len, ic.c), ic.ret)
            << "inc 0x" << std::hex << ic.c;
        EXPECT_EQ(ucs4, ic.ret > 0 ? ic.c : UNTOUCHED) << "inc 0x" << std::hex << ic.c;
        EXPECT_EQ(ucs4_len, ic.ret > 0 ? 4u : 0xBADC0DEu) << "inc 0x" << std::hex << ic.c;
    }
}

TEST(Ucs4Identity, Ucs4ToIncStoresEveryValueUnchecked) {
    // 0xFFFE and 0xD800 are values that the reader rejects with EILSEQ, so that check belongs to
    // reading and not to this conversion. NO_CHARACTER_INC is stored too, although the opposite
    // direction refuses it.
    for (uint32_t ucs4 : {0x00u, 0x41u, 0xFFFEu, 0xD800u, 0x110000u, NO_CHARACTER_INC}) {
        inc c = UNTOUCHED;
        EXPECT_EQ(ucs4le_desc.ucs4_to_inc(&c, &ucs4, sizeof ucs4), 4);
        EXPECT_EQ(c, ucs4);
    }
}

// The three strings go into assertion_regex, which quotes them, so function and expression must
// match the asserting code letter for letter. The source may stop before the file extension.
struct assertion_case {
    const char *name;
    std::function<void()> call;
    const char *source;
    const char *function;
    const char *expression;
};

// The length is in bytes, and only 4 meets the precondition. The array holds two values, so a
// length of 8 stays within it.
void convert_with_length(size_t ucs4_len) {
    const uint32_t ucs4[2] = {0x41, 0x42};
    inc c = 0;
    ucs4le_desc.ucs4_to_inc(&c, ucs4, ucs4_len);
}

// The handle and the input pointer are valid, so the zero length alone breaks the reader's
// combined condition.
void read_nothing() {
    codec_handle h(ucs4le_desc);
    const unsigned char input[4] = {};
    inc c = 0;
    ucs4le_desc.read_char(&h.st, input, 0, &c);
}

const assertion_case assertion_cases[] = {
    {"two values to the identity", [] { convert_with_length(8); }, "encodings/ucs_common",
     "dummy_ucs4_to_inc", "ucs4_len == sizeof(unsigned)"},
    {"no value to the identity", [] { convert_with_length(0); }, "encodings/ucs_common",
     "dummy_ucs4_to_inc", "ucs4_len == sizeof(unsigned)"},
    {"reader given no input", read_nothing, "encodings/UCS-4", "read_ucs4_char",
     "st != NULL && inbuf != NULL && inbytesleft != 0"},
};

// GoogleTest runs suites whose names end in DeathTest before the others. Each call runs in a child
// process, so its abort does not end the test program.
TEST(Ucs4CodecDeathTest, BrokenPreconditionsAbortWithTheirExpression) {
    for (const auto &ac : assertion_cases) {
        SCOPED_TRACE(ac.name);
        EXPECT_DEATH(ac.call(), assertion_regex(ac.source, ac.function, ac.expression));
    }
}

} // namespace
