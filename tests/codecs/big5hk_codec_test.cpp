// The BIG5-HKSCS:2004 byte reader and writer, called through big5hk_desc.
#include "encodings/BIG5-HKSCS2004.h"
#include "tests/codecs/codec_handle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

using codec_test::assertion_regex;
using codec_test::bytes;
using codec_test::codec_handle;
using codec_test::UNTOUCHED;
using codec_test::write_case;

// One call of the reader and what it must leave behind. On success ret_len is the character's
// length; with EINVAL it is 0, as nothing can be consumed yet; with EILSEQ it is the length of the
// illegal sequence, 1 or 2.
struct read_case {
    const char *name;
    bytes input; // exactly the bytes left: the reader is given input.size()
    // Compared with the _errno of the conversion state, not with the global errno.
    int errno_after;
    int ret_len;
    inc expected; // UNTOUCHED where nothing may be stored
};

// The rows sit on the edges of the byte ranges: leads 0x81 to 0xFE, trails 0x40 to 0x7E and 0xA1
// to 0xFE. After a lead, a bad second byte below 0x80 counts as a character of its own, so {0x81,
// 0x0A} is illegal for 1 byte and the line feed is read next; {0x81, 0x80} is illegal for 2.
const read_case read_cases[] = {
    {"ASCII letter", {0x41}, 0, 1, 0x41},
    {"NUL", {0x00}, 0, 1, 0x00},
    {"highest single byte before a lead", {0x7F, 0xA4}, 0, 1, 0x7F},
    {"trail value as first byte is a single byte", {0x40, 0xA1}, 0, 1, 0x40},
    {"two-byte character", {0xA4, 0x40}, 0, 2, 0xA440},
    {"highest lead and highest trail", {0xFE, 0xFE}, 0, 2, 0xFEFE},
    {"code without a table entry reads fine", {0x81, 0x40}, 0, 2, 0x8140},
    {"last trail of the low range", {0x81, 0x7E}, 0, 2, 0x817E},
    {"first trail of the high range", {0x81, 0xA1}, 0, 2, 0x81A1},
    {"only the first character is read", {0xA4, 0x40, 0x7A}, 0, 2, 0xA440},
    {"0x80 never starts a character", {0x80, 0x40}, EILSEQ, 1, UNTOUCHED},
    {"0xFF never starts a character", {0xFF}, EILSEQ, 1, UNTOUCHED},
    {"lowest lead at end of input", {0x81}, EINVAL, 0, UNTOUCHED},
    {"highest lead at end of input", {0xFE}, EINVAL, 0, UNTOUCHED},
    {"lead before an ASCII byte below the low trail range is illegal alone",
     {0x81, 0x3F},
     EILSEQ,
     1,
     UNTOUCHED},
    {"lead before 0x7F is illegal alone", {0x81, 0x7F}, EILSEQ, 1, UNTOUCHED},
    {"lead before 0x80", {0x81, 0x80}, EILSEQ, 2, UNTOUCHED},
    {"lead before a lead that is no trail", {0x81, 0x81}, EILSEQ, 2, UNTOUCHED},
    {"lead before 0xA0", {0x81, 0xA0}, EILSEQ, 2, UNTOUCHED},
    {"lead before 0xFF", {0x81, 0xFF}, EILSEQ, 2, UNTOUCHED},
    {"line feed after a lead is not swallowed by it", {0x81, 0x0A}, EILSEQ, 1, UNTOUCHED},
    {"NUL after a lead is not swallowed by it", {0xA4, 0x00, 0x41}, EILSEQ, 1, UNTOUCHED},
    {"quote after a lead is not swallowed by it", {0xA4, 0x22}, EILSEQ, 1, UNTOUCHED},
};

TEST(Big5hkReader, ReportsLengthErrorAndIncOfEachByteClass) {
    for (const auto &rc : read_cases) {
        SCOPED_TRACE(rc.name);
        // A new handle for every row: the reader asserts that no error is pending, so the errno
        // left by an EILSEQ row would abort the next one.
        codec_handle h(big5hk_desc);
        inc got = UNTOUCHED;
        int ret = big5hk_desc.read_char(&h.st, rc.input.data(), rc.input.size(), &got);
        EXPECT_EQ(ret, rc.ret_len);
        EXPECT_EQ(h.st._errno, rc.errno_after);
        EXPECT_EQ(got, rc.expected);
    }
}

// Each row gives the inc, the room in bytes, the errno and the bytes written. The length follows
// from the highest byte that is not zero, with zero itself taking one byte: 0x100 becomes 01 00.
// The writer doesn't check that the inc is a valid code, so 0xFF goes out as it is.
const write_case write_cases[] = {
    {"two-byte code in exact room", 0xA440, 2, 0, {0xA4, 0x40}},
    {"two-byte code with spare room", 0xA440, 8, 0, {0xA4, 0x40}},
    {"two-byte code in one byte of room", 0xA440, 1, E2BIG, {}},
    {"ASCII letter", 0x41, 1, 0, {0x41}},
    {"NUL is one zero byte", 0x00, 1, 0, {0x00}},
    {"highest one-byte inc", 0xFF, 1, 0, {0xFF}},
    {"lowest two-byte inc keeps its zero low byte", 0x100, 2, 0, {0x01, 0x00}},
    {"three-byte inc", 0x123456, 3, 0, {0x12, 0x34, 0x56}},
    {"three-byte inc in two bytes of room", 0x123456, 2, E2BIG, {}},
    {"lowest three-byte inc", 0x10000, 3, 0, {0x01, 0x00, 0x00}},
    {"four-byte inc", 0x12345678, 4, 0, {0x12, 0x34, 0x56, 0x78}},
    {"lowest four-byte inc", 0x1000000, 4, 0, {0x01, 0x00, 0x00, 0x00}},
    {"any byte in no room", 0x41, 0, E2BIG, {}},
};

TEST(Big5hkWriter, SplitsIncIntoSignificantBytesOrFailsWithE2big) {
    for (const auto &wc : write_cases) {
        SCOPED_TRACE(wc.name);
        codec_handle h(big5hk_desc);
        unsigned char out[8];
        memset(out, 0xAA, sizeof out);
        int ret = big5hk_desc.output_char(&h.st, wc.c, out, wc.room_bytes);
        // A failing row expects no bytes, so its return value must be 0.
        EXPECT_EQ(ret, static_cast<int>(wc.expected.size()));
        EXPECT_EQ(h.st._errno, wc.errno_after);
        bytes want = wc.expected;
        // Padding with the fill byte compares the whole buffer, which also catches bytes written
        // past the code or before an E2BIG: 0x123456 in two bytes of room must leave eight 0xAA.
        want.resize(sizeof out, 0xAA);
        EXPECT_EQ(bytes(out, out + sizeof out), want);
    }
}

struct assertion_case {
    const char *name;
    // Kept as a callable so that the abort happens inside EXPECT_DEATH and not while the table is
    // built.
    std::function<void()> call;
    const char *function;
    const char *expression;
};

// Matched against the assertion's message, so a reworded condition in the codec has to be changed
// here too.
const char *const reader_precondition =
    "st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0";
// && binds tighter than ||, so a length of 2 is enough by itself. The inc 0x80 has length 1 but is
// not below MSB, and 0x123456 has length 3, so both fail.
const char *const lookup_precondition = "mb && (len == 1 && *mb < MSB) || len == 2";

// The buffer holds one byte, so src_len may be 0 or 1. The pointers are valid, which leaves the
// length or the pending errno as the only broken condition.
void read_with(int pending_errno, size_t src_len) {
    generic_iconv_state st{};
    st._errno = pending_errno;
    const unsigned char input[] = {0x41};
    inc out = 0;
    big5hk_desc.read_char(&st, input, src_len, &out);
}

void map_to_ucs4(inc c) {
    uint32_t ucs4 = 0;
    size_t ucs4_len = 0;
    big5hk_desc.inc_to_ucs4(&ucs4, &ucs4_len, c);
}

const assertion_case assertion_cases[] = {
    {"reader given no input", [] { read_with(0, 0); }, "read_big5hk_char", reader_precondition},
    {"reader called with an error pending", [] { read_with(EILSEQ, 1); }, "read_big5hk_char",
     reader_precondition},
    {"one-byte inc from 0x80", [] { map_to_ucs4(0x80); }, "big5hk_to_ucs4", lookup_precondition},
    {"three-byte inc", [] { map_to_ucs4(0x123456); }, "big5hk_to_ucs4", lookup_precondition},
};

TEST(Big5hkCodecDeathTest, BrokenPreconditionsAbortWithTheirExpression) {
    for (const auto &ac : assertion_cases) {
        SCOPED_TRACE(ac.name);
        // The call runs in a child process, so its abort doesn't stop the loop.
        EXPECT_DEATH(ac.call(),
                     assertion_regex("encodings/BIG5-HKSCS2004", ac.function, ac.expression));
    }
}

} // namespace
