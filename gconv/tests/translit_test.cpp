// //TRANSLIT with the transliteration library present: the adapter built
// to find the tests' stand-in, which GCONV_PATH names. What the library
// does not know becomes "?"; both count as irreversible.
#include "gconv/tests/libc_iconv.h"
#include "tests/support/translit_standin.h"

#include <gtest/gtest.h>

namespace {

using namespace gconv_test;

// The stand-in's characters are Yi syllables, which BIG5-HKSCS lacks.
const std::string GIVES_XY = ucs4le(translit_script::GIVES_XY);
const std::string HAS_NONE = ucs4le(translit_script::HAS_NONE);

TEST(Transliteration, TheLibrarysSpellingOrAQuestionMark) {
    descriptor d(std::string(ADAPTER) + "//TRANSLIT", "UCS-4LE");
    const call_result c = d.convert(ucs4le("A") + GIVES_XY + ucs4le("!") + HAS_NONE, 64);
    EXPECT_EQ(c.result, 2u);
    EXPECT_EQ(c.output, "Axy!?");
}

// The C library gives //TRANSLIT only to a step whose source is INTERNAL,
// which is why no step of the adapter's reads UTF-8.
TEST(Transliteration, FromUtf8Too) {
    descriptor d(std::string(ADAPTER) + "//TRANSLIT", "UTF-8");
    const std::string text = convert_all("UTF-8", "UCS-4LE", ucs4le("A") + GIVES_XY + HAS_NONE);
    const call_result c = d.convert(text, 64);
    EXPECT_EQ(c.result, 2u);
    EXPECT_EQ(c.output, "Axy?");
}

// The library comes first; what it lacks, the locale's table spells.
TEST(Transliteration, TheLibraryThenTheLocale) {
    descriptor d(std::string(ADAPTER) + "//TRANSLIT", "UCS-4LE");
    const call_result c =
        d.convert(ucs4le(translit_script::LOCALES_SPELL_TOO) + ucs4le(0x20AC) + HAS_NONE, 64);
    EXPECT_EQ(c.result, 3u);
    EXPECT_EQ(c.output, "xEUR?");
}

TEST(Transliteration, ASpellingThatDoesNotFitWaitsWhole) {
    descriptor d(std::string(ADAPTER) + "//TRANSLIT", "UCS-4LE");
    const call_result c = d.convert(ucs4le("A") + GIVES_XY, 2);
    EXPECT_EQ(c.error, E2BIG);
    EXPECT_EQ(c.consumed, 4u);
    EXPECT_EQ(c.output, "A");
    EXPECT_EQ(d.convert(GIVES_XY, 2).output, "xy");
}

TEST(Transliteration, WithoutTranslitTheCharacterStillStopsTheCall) {
    descriptor d(ADAPTER, "UCS-4LE");
    const call_result c = d.convert(ucs4le("A") + GIVES_XY, 64);
    EXPECT_EQ(c.error, EILSEQ);
    EXPECT_EQ(c.consumed, 4u);
}

} // namespace
