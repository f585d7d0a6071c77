// _icv_iconvstr: a whole string converted with a handle of its own, in
// string mode, with only the flags FLAG_SKIP_NUL and FLAG_ILLEGAL_SUBST
// passed on.
#include "tests/module/boundary.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace boundary;
using namespace std::string_view_literals;
using icv_test::ucs4le;

// Each table row goes through one whole-string conversion, and the result, errno, unread input,
// leftover room and output bytes are compared with the row. The rows cover strings that end
// normally or at a NUL, stops at illegal or cut-off input, and output that fills up. The
// null-input test stands apart because it calls the entry point directly, with counts and a buffer
// of its own.
constexpr int OK = 0;

struct iconvstr_case {
    const char *name;
    // Rows with a NUL inside need the sv suffix: built from a plain literal, the view would end
    // before the first NUL.
    std::string_view input;
    uint32_t flags;
    // In bytes. A UCS-4 character takes four, so a room of 4 holds one character and a room of 3
    // holds none.
    size_t room;
    int error; // OK: result 0 and errno 0
    std::string output;
    // The stopping byte itself stays unread: "A\0B" ended by its NUL leaves 2, the NUL and the B.
    size_t input_left;
};

const std::vector<iconvstr_case> iconvstr_cases = {
    {"plain letters", "AB", 0, 64, OK, ucs4le("AB"), 0},
    {"two-byte character", "\xA4\x40", 0, 64, OK, ucs4le(0x4E00), 0},
    {"NUL ends the string", "A\0B"sv, 0, 64, OK, ucs4le("A"), 2},
    {"NUL skipped", "A\0B"sv, FLAG_SKIP_NUL, 64, OK, ucs4le("AB"), 0},
    {"drop bit masked off, NUL still skipped", "A\0B"sv, 0x101, 64, OK, ucs4le("AB"), 0},
    {"lead at end", "A\xA4", 0, 64, EINVAL, ucs4le("A"), 1},
    {"lead at end substituted", "A\xA4", FLAG_ILLEGAL_SUBST, 64, OK, ucs4le("A?"), 0},
    {"illegal byte",
     "A\x80"
     "B",
     0, 64, EILSEQ, ucs4le("A"), 2},
    {"illegal byte substituted",
     "A\x80"
     "B",
     FLAG_ILLEGAL_SUBST, 64, OK, ucs4le("A?B"), 0},
    {"drop flag masked off",
     "A\x80"
     "B",
     FLAG_ILLEGAL_DROP, 64, EILSEQ, ucs4le("A"), 2},
    {"hex flag masked off",
     "A\x80"
     "B",
     FLAG_ILLEGAL_TO_HEX, 64, EILSEQ, ucs4le("A"), 2},
    {"every flag bit: only NUL skipping and substitution apply", "A\x80\0B\xA4"sv, 0xFFFFFFFF, 64,
     OK, ucs4le("A?B?"), 0},
    {"code without a UCS-4 value", "\x81\x40", 0, 64, EILSEQ, "", 2},
    {"code without a UCS-4 value substituted", "\x81\x40", FLAG_ILLEGAL_SUBST, 64, OK, ucs4le("?"),
     0},
    {"broken lead substituted alone, the line feed after it kept", "A\xA4\nB", FLAG_ILLEGAL_SUBST,
     64, OK, ucs4le("A?\nB"), 0},
    {"broken lead substituted alone, the NUL after it ends the string", "A\xA4\0B"sv,
     FLAG_ILLEGAL_SUBST, 64, OK, ucs4le("A?"), 2},
    {"room for the first character only", "AB", 0, 4, E2BIG, ucs4le("A"), 1},
    {"room for no character", "AB", 0, 3, E2BIG, "", 2},
    {"room used up before the NUL that would end the string", "A\0"sv, 0, 4, E2BIG, ucs4le("A"), 1},
    {"empty input", "", 0, 64, OK, "", 0},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const iconvstr_case &c, std::ostream *os) {
    *os << c.name;
}

class IconvStr : public testing::TestWithParam<iconvstr_case> {};

TEST_P(IconvStr, ConvertsInStringModeWithTheMaskedFlags) {
    const iconvstr_case &c = GetParam();
    const icv_test::string_result r =
        icv_test::convert_string(built_module(), c.input, c.flags, c.room);
    // Substituted characters are not counted in the result, so those rows expect 0 as well.
    EXPECT_EQ(r.result, c.error == OK ? 0 : FAILED);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.in_left, c.input_left);
    // Output size is in bytes: "AB" becomes 8 bytes and leaves 56 of 64.
    EXPECT_EQ(r.room_left, c.room - c.output.size());
    EXPECT_EQ(r.output, c.output);
    EXPECT_TRUE(r.untouched_beyond_output) << "bytes written beyond the reported output";
}

INSTANTIATE_TEST_SUITE_P(Cases, IconvStr, testing::ValuesIn(iconvstr_cases),
                         case_name<iconvstr_case>);

// Without input the conversion call is itself a flush, which converts
// nothing and leaves both counts alone.
TEST(IconvStrNullInput, SucceedsWithoutTouchingCountsOrOutput) {
    std::string out(64, UNWRITTEN);
    // The count claims five bytes although there is no input, so that any change to it shows.
    size_t in_left = 5;
    size_t out_left = out.size();
    size_t r = built_module().iconvstr(nullptr, &in_left, out.data(), &out_left, 0);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(in_left, 5u);
    EXPECT_EQ(out_left, 64u);
    EXPECT_EQ(out, std::string(64, UNWRITTEN));
}

} // namespace
