// //TRANSLIT with the transliteration library present: the adapter built
// to find a stand-in that spells the euro sign, which GCONV_PATH names.
// What the library does not know becomes "?"; both count as irreversible.
#include "gconv/tests/libc_iconv.h"

#include <gtest/gtest.h>

namespace {

using namespace gconv_test;

TEST(Transliteration, TheLibrarysSpellingOrAQuestionMark) {
    descriptor d(std::string(ADAPTER) + "//TRANSLIT", "UTF-8");
    const call_result c = d.convert("A\xE2\x82\xAC!\xF0\x9F\x98\x80", 64);
    EXPECT_EQ(c.result, 2u);
    EXPECT_EQ(c.output, "AEUR!?");
}

TEST(Transliteration, ASpellingThatDoesNotFitWaitsWhole) {
    descriptor d(std::string(ADAPTER) + "//TRANSLIT", "UTF-8");
    const call_result c = d.convert("A\xE2\x82\xAC", 3);
    EXPECT_EQ(c.error, E2BIG);
    EXPECT_EQ(c.consumed, 1u);
    EXPECT_EQ(c.output, "A");
    EXPECT_EQ(d.convert("\xE2\x82\xAC", 3).output, "EUR");
}

TEST(Transliteration, WithoutTranslitTheCharacterStillStopsTheCall) {
    descriptor d(ADAPTER, "UTF-8");
    const call_result c = d.convert("A\xE2\x82\xAC", 64);
    EXPECT_EQ(c.error, EILSEQ);
    EXPECT_EQ(c.consumed, 1u);
}

} // namespace
