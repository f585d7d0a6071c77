// What the adapter does with input it cannot convert, under the flags the
// C library gives its steps: no flag stops at the character, //IGNORE
// skips it and still fails the call at its end, //TRANSLIT (on the way
// into BIG5-HKSCS2004 only) replaces it. The iconv result counts the
// characters converted irreversibly.
#include "gconv/tests/libc_iconv.h"

#include <gtest/gtest.h>

namespace {

using namespace gconv_test;

const uint32_t EURO = 0x20AC;   // in neither BIG5-HKSCS table
const uint32_t SMILE = 0x1F600; // nor this
std::string unrepresentable_text() {
    return ucs4le("A") + ucs4le(EURO) + ucs4le("Z") + ucs4le(SMILE);
}

TEST(Policies, AnUnrepresentableCharacterStopsTheCallAtIt) {
    for (const char *source : {"UCS-4LE", "UTF-8"}) {
        const std::string text = convert_all(source, "UCS-4LE", unrepresentable_text());
        descriptor d(ADAPTER, source);
        const call_result c = d.convert(text, 64);
        EXPECT_EQ(c.result, FAILED) << source;
        EXPECT_EQ(c.error, EILSEQ) << source;
        EXPECT_EQ(c.consumed, std::string(source) == "UTF-8" ? 1u : 4u) << source;
        EXPECT_EQ(c.output, "A") << source;
    }
}

TEST(Policies, IgnoreSkipsUnrepresentableCharactersAndFailsTheCallAtItsEnd) {
    descriptor d(std::string(ADAPTER) + "//IGNORE", "UCS-4LE");
    const call_result c = d.convert(unrepresentable_text(), 64);
    EXPECT_EQ(c.result, FAILED);
    EXPECT_EQ(c.error, EILSEQ);
    EXPECT_EQ(c.consumed, 16u);
    EXPECT_EQ(c.output, "AZ");
    const call_result clean = d.convert(ucs4le("B"), 64);
    EXPECT_EQ(clean.result, 0u) << "nothing was skipped in this call";
    EXPECT_EQ(clean.output, "B");
}

TEST(Policies, IgnoreSkipsIllegalBytesAndFailsTheCallAtItsEnd) {
    descriptor d(std::string("UTF-8//IGNORE"), ADAPTER);
    const call_result c = d.convert("A\xFF\xA4\x40\x81", 64);
    EXPECT_EQ(c.result, FAILED);
    EXPECT_EQ(c.error, EINVAL) << "a lead at the end is cut off, not illegal";
    EXPECT_EQ(c.consumed, 4u);
    EXPECT_EQ(c.output, "A\xE4\xB8\x80");
    const call_result skipped_last = d.convert("B\xFF", 64);
    EXPECT_EQ(skipped_last.error, EILSEQ);
    EXPECT_EQ(skipped_last.consumed, 2u);
    EXPECT_EQ(skipped_last.output, "B");
}

// The C locale's table spells the euro sign, not the smiling face.
TEST(Policies, TranslitWithoutTheLibrarySpellsFromTheLocaleOrWritesAQuestionMark) {
    descriptor d(std::string(ADAPTER) + "//TRANSLIT", "UCS-4LE");
    const call_result c = d.convert(unrepresentable_text(), 64);
    EXPECT_EQ(c.result, 2u);
    EXPECT_EQ(c.output, "AEURZ?");
}

TEST(Policies, TranslitDoesNotReachTheStepOutOfBig5hkscs) {
    descriptor d("UCS-4LE//TRANSLIT", ADAPTER);
    const call_result c = d.convert("A\xFF", 64);
    EXPECT_EQ(c.error, EILSEQ);
    EXPECT_EQ(c.consumed, 1u);
}

// A reset is passed on to the next step: UTF-16 then writes its
// byte-order mark again, as it does after the C library's own converter.
TEST(Policies, AResetReachesTheNextStep) {
    if (!opens("UTF-16", C_LIBRARY_BIG5HK))
        GTEST_SKIP() << "the C library cannot convert BIG5-HKSCS";
    auto twice_with_reset = [](const char *from) {
        descriptor d("UTF-16", from);
        std::string out = d.convert("A", 16).output;
        d.reset();
        return out + d.convert("B", 16).output;
    };
    EXPECT_EQ(twice_with_reset(ADAPTER), twice_with_reset(C_LIBRARY_BIG5HK));
}

} // namespace
