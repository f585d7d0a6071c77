// //TRANSLIT through the framework from a Unicode source: the current
// locale's table after the module's transliteration library, as the system
// iconv's adapter and the C library's own BIG5-HKSCS converter do it.
#include "framework/icv.h"
#include "tests/framework/framework_call.h"
#include "tests/support/c_library_peer.h"
#include "tests/support/translit_standin.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

constexpr const char *BIG5_TRANSLIT = "BIG5-HKSCS:2004//TRANSLIT";
constexpr size_t FAILED = static_cast<size_t>(-1);

// Each has an entry in the C library's tables of both locales but for ä,
// which the C locale's lacks; ½ is " 1⁄2 " first there, which BIG5-HKSCS
// cannot write, then " 1/2 ". Thai has none; ℃ has a code.
const std::string TEXT = "€ ä ß ™ ½ « » ﬁ ก ℃";
constexpr size_t TEXT_NON_IDENTICAL_UTF8_BYTES = 22;
constexpr size_t TEXT_NON_IDENTICAL_CHARACTERS = 9;

class in_locale {
  public:
    explicit in_locale(const char *name) : previous_(std::setlocale(LC_ALL, nullptr)) {
        usable_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~in_locale() { std::setlocale(LC_ALL, previous_.c_str()); }
    bool usable() const { return usable_; }

  private:
    std::string previous_;
    bool usable_;
};

class converter {
  public:
    converter(const char *to, const char *from) : cd_(icv_open(to, from)) {}
    ~converter() {
        if (cd_ != ICV_INVALID)
            icv_close(cd_);
    }
    icv_t get() const { return cd_; }

  private:
    icv_t cd_;
};

std::string peer_conversion(const std::string &to, const std::string &from,
                            const std::string &input) {
    icv_test::c_library_converter peer(to, from);
    return peer.convert(input, 8 * input.size() + 64).output;
}

icv_test::call_result convert(icv_t cd, const std::string &input, size_t room) {
    return icv_test::convert(framework_test::icv_conv_entry, cd, input, room);
}

// The whole input, the caller going on after E2BIG with `room` bytes each
// time, as a program with a small buffer does.
std::string convert_in_rooms(icv_t cd, std::string input, size_t room) {
    std::string output;
    while (!input.empty()) {
        const icv_test::call_result c = convert(cd, input, room);
        output += c.output;
        input.erase(0, c.consumed);
        if (c.result == FAILED && (c.error != E2BIG || (c.consumed == 0 && c.output.empty())))
            return output + "<stopped>";
    }
    return output;
}

struct locale_case {
    const char *locale;
    const char *expected; // TEXT transliterated
};

void PrintTo(const locale_case &c, std::ostream *os) {
    *os << c.locale;
}

class FrameworkLocaleTransliteration : public testing::TestWithParam<locale_case> {};

TEST_P(FrameworkLocaleTransliteration, AsTheCLibraryFromUtf8AndUcs4) {
    const in_locale locale(GetParam().locale);
    ASSERT_TRUE(locale.usable()) << GetParam().locale;
    const std::string peer = peer_conversion("BIG5-HKSCS//TRANSLIT", "UTF-8", TEXT);
    EXPECT_EQ(peer.substr(0, peer.size() - 3), GetParam().expected);
    {
        converter cd(BIG5_TRANSLIT, "UTF-8");
        const icv_test::call_result c = convert(cd.get(), TEXT, 256);
        EXPECT_EQ(c.output, peer);
        EXPECT_EQ(c.result, TEXT_NON_IDENTICAL_UTF8_BYTES);
    }
    converter cd(BIG5_TRANSLIT, "UCS-4LE");
    const icv_test::call_result c =
        convert(cd.get(), peer_conversion("UCS-4LE", "UTF-8", TEXT), 256);
    EXPECT_EQ(c.output, peer);
    EXPECT_EQ(c.result, 4 * TEXT_NON_IDENTICAL_CHARACTERS);
}

INSTANTIATE_TEST_SUITE_P(CAndUtf8, FrameworkLocaleTransliteration,
                         testing::Values(locale_case{"C", "EUR ? ss (TM)  1/2  << >> fi ?"},
                                         locale_case{"C.UTF-8", "EUR a ss (TM)  1/2  << >> fi ?"}),
                         [](const testing::TestParamInfo<locale_case> &info) {
                             return std::string(info.param.locale[1] == '\0' ? "C" : "C_UTF_8");
                         });

// A replacement is written whole or waits: with every output room that
// holds the longest replacement (" 1/2 "), and with the input cut anywhere,
// the output is that of one call.
TEST(FrameworkLocaleTransliteration, AnyRoomAndAnyCutGiveTheSameBytes) {
    const in_locale locale("C.UTF-8");
    ASSERT_TRUE(locale.usable());
    const std::string input = "A™B½\xC3\xA4\xE2\x82";
    const std::string whole = "A(TM)B 1/2 a";
    for (size_t room = 5; room <= 16; ++room) {
        converter cd(BIG5_TRANSLIT, "UTF-8");
        EXPECT_EQ(convert_in_rooms(cd.get(), input.substr(0, input.size() - 2), room), whole)
            << "room " << room;
    }
    for (size_t cut = 0; cut <= input.size(); ++cut) {
        converter cd(BIG5_TRANSLIT, "UTF-8");
        const icv_test::call_result first = convert(cd.get(), input.substr(0, cut), 64);
        const icv_test::call_result rest = convert(cd.get(), input.substr(first.consumed), 64);
        EXPECT_EQ(first.output + rest.output, whole) << "cut at " << cut;
        // The cut-off character at the end stays for more input.
        EXPECT_EQ(rest.error, EINVAL) << "cut at " << cut;
        EXPECT_EQ(first.consumed + rest.consumed, input.size() - 2) << "cut at " << cut;
    }
}

// Illegal input cut off just before a character to replace is judged as
// it would be with the character after it, and the character is replaced.
TEST(FrameworkLocaleTransliteration, IllegalInputJustBeforeIsJudgedAsItIs) {
    const in_locale locale("C.UTF-8");
    ASSERT_TRUE(locale.usable());
    const std::string input = "A\xE2\x82\xE2\x84\xA2"
                              "B";
    {
        converter cd(BIG5_TRANSLIT, "UTF-8");
        const icv_test::call_result c = convert(cd.get(), input, 64);
        EXPECT_EQ(c.error, EILSEQ);
        EXPECT_EQ(c.consumed, 1u);
        EXPECT_EQ(c.output, "A");
    }
    icv_t cd = icv_open_attr(BIG5_TRANSLIT, "UTF-8", ICV_FLAG_ILLEGAL_SUBST);
    ASSERT_NE(cd, ICV_INVALID);
    const icv_test::call_result c = convert(cd, input, 64);
    EXPECT_EQ(c.output, "A?(TM)B");
    EXPECT_EQ(c.consumed, input.size());
    icv_close(cd);
}

// //TRANSLIT//IGNORE: illegal input is dropped and counted, and what the
// target lacks is transliterated, in the same call.
TEST(FrameworkLocaleTransliteration, WithIgnoreDropsIllegalInputAndTransliterates) {
    const in_locale locale("C.UTF-8");
    ASSERT_TRUE(locale.usable());
    converter cd("BIG5-HKSCS:2004//TRANSLIT//IGNORE", "UTF-8");
    const std::string input = "A\x80\xE2\x82\xAC\xFF\xE2\x84\xA2"
                              "B";
    const icv_test::call_result c = convert(cd.get(), input, 64);
    EXPECT_EQ(c.output, "AEUR(TM)B");
    EXPECT_EQ(c.consumed, input.size());
    EXPECT_EQ(c.result, 6u);
    uint64_t dropped = 0;
    ASSERT_EQ(icv_dropped(cd.get(), &dropped), 0);
    EXPECT_EQ(dropped, 2u);
}

// The drop and hex policies come before transliteration; without
// //TRANSLIT the locale is not asked.
TEST(FrameworkLocaleTransliteration, OnlyWhenTransliterationIsThePolicy) {
    const in_locale locale("C.UTF-8");
    ASSERT_TRUE(locale.usable());
    struct policy_case {
        const char *to;
        int flags;
        const char *expected;
    };
    for (const policy_case &p :
         {policy_case{"BIG5-HKSCS:2004", 0, "A?"},
          policy_case{BIG5_TRANSLIT, ICV_FLAG_NON_ID_DROP, "A"},
          policy_case{BIG5_TRANSLIT, ICV_FLAG_NON_ID_TO_HEX, "ANI--E2NI--82NI--AC"}}) {
        icv_t cd = icv_open_attr(p.to, "UTF-8", p.flags);
        ASSERT_NE(cd, ICV_INVALID);
        EXPECT_EQ(convert(cd, "A€", 64).output, p.expected) << p.to << " " << p.flags;
        icv_close(cd);
    }
}

// With the module's transliteration library present, the library spells
// what it knows, the locale the rest.
TEST(FrameworkLocaleTransliteration, TheLibraryFirst) {
    setenv(ICV_MODULE_PATH_ENV, TRANSLIT_MODULE_DIR, 1);
    converter cd(BIG5_TRANSLIT, "UCS-4LE");
    ASSERT_NE(cd.get(), ICV_INVALID) << icv_error_message();
    const std::string input =
        icv_test::ucs4le(translit_script::LOCALES_SPELL_TOO) + icv_test::ucs4le(0x20AC) +
        icv_test::ucs4le(translit_script::GIVES_XY) + icv_test::ucs4le(translit_script::HAS_NONE);
    const icv_test::call_result c = convert(cd.get(), input, 64);
    EXPECT_EQ(c.output, "xEURxy?");
    EXPECT_EQ(c.result, 16u);
    unsetenv(ICV_MODULE_PATH_ENV);
}

} // namespace
