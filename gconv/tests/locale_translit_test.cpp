// //TRANSLIT through the adapter without the transliteration library: the
// current locale's table, as the C library's own BIG5-HKSCS converter
// uses it, in the C locale and in a UTF-8 locale.
#include "gconv/tests/libc_iconv.h"

#include <atomic>
#include <clocale>
#include <gtest/gtest.h>
#include <locale.h>
#include <thread>
#include <vector>

namespace {

using namespace gconv_test;

// Each has an entry in the C library's tables of both locales but for ä,
// which the C locale's lacks; ½ is spelled " 1⁄2 " first there, which
// BIG5-HKSCS cannot write, then " 1/2 ".
const std::string TABLE_TEXT = "€ ä ß ™ ½ « » ﬁ";
// Thai, which neither table spells otherwise and BIG5-HKSCS lacks.
const std::string NO_TRANSLITERATION = "ก";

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

struct locale_case {
    const char *locale;
    const char *expected; // the table text transliterated
};

void PrintTo(const locale_case &c, std::ostream *os) {
    *os << c.locale;
}

class LocaleTransliteration : public testing::TestWithParam<locale_case> {};

TEST_P(LocaleTransliteration, AsTheCLibraryFromUtf8AndUcs4) {
    const in_locale locale(GetParam().locale);
    ASSERT_TRUE(locale.usable()) << GetParam().locale;
    const std::string text = TABLE_TEXT + " " + NO_TRANSLITERATION + " ℃";
    const std::string peer =
        convert_all(std::string(C_LIBRARY_BIG5HK) + "//TRANSLIT", "UTF-8", text);
    EXPECT_EQ(peer.substr(0, peer.size() - 5), GetParam().expected);
    for (const char *from : {"UTF-8", "UCS-4LE"}) {
        const std::string input = convert_all(from, "UTF-8", text);
        descriptor ours(std::string(ADAPTER) + "//TRANSLIT", from);
        const call_result c = ours.convert(input, 256);
        EXPECT_EQ(c.output, peer) << from;
        // Every character of the table text but the spaces, and the Thai
        // one, came through irreversibly.
        EXPECT_EQ(c.result, 9u) << from;
    }
}

INSTANTIATE_TEST_SUITE_P(CAndUtf8, LocaleTransliteration,
                         testing::Values(locale_case{"C", "EUR ? ss (TM)  1/2  << >> fi"},
                                         locale_case{"C.UTF-8", "EUR a ss (TM)  1/2  << >> fi"}),
                         [](const testing::TestParamInfo<locale_case> &info) {
                             return std::string(info.param.locale[1] == '\0' ? "C" : "C_UTF_8");
                         });

// A replacement of several characters waits whole for room, as any
// character's output does.
TEST(LocaleTransliterationRoom, AReplacementThatDoesNotFitWaitsWhole) {
    const in_locale locale("C.UTF-8");
    ASSERT_TRUE(locale.usable());
    descriptor d(std::string(ADAPTER) + "//TRANSLIT", "UTF-8");
    const call_result c = d.convert("A™", 3);
    EXPECT_EQ(c.error, E2BIG);
    EXPECT_EQ(c.output, "A");
    EXPECT_EQ(c.consumed, 1u);
    EXPECT_EQ(d.convert("™", 4).output, "(TM)");
}

// Without //TRANSLIT the locale is not asked: the character stops the call.
TEST(LocaleTransliterationRoom, OnlyForTranslit) {
    const in_locale locale("C.UTF-8");
    ASSERT_TRUE(locale.usable());
    descriptor d(ADAPTER, "UTF-8");
    const call_result c = d.convert("A€", 16);
    EXPECT_EQ(c.error, EILSEQ);
    EXPECT_EQ(c.output, "A");
}

// The table is read at each call, in the calling thread's locale: threads
// of two locales at once, each with its own descriptor.
TEST(LocaleTransliterationThreads, EachThreadSpellsInItsOwnLocale) {
    const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    const locale_t utf8_locale = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
    ASSERT_NE(c_locale, nullptr);
    ASSERT_NE(utf8_locale, nullptr);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            const bool utf8 = i % 2 != 0;
            uselocale(utf8 ? utf8_locale : c_locale);
            {
                descriptor d(std::string(ADAPTER) + "//TRANSLIT", "UTF-8");
                for (int round = 0; round < 200; ++round) {
                    if (d.convert("ä€", 16).output != (utf8 ? "aEUR" : "?EUR"))
                        ++wrong;
                }
            }
            uselocale(LC_GLOBAL_LOCALE);
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    freelocale(c_locale);
    freelocale(utf8_locale);
}

} // namespace
