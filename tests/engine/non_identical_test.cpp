// Characters that the target cannot represent (TEST-DBCS two-byte codes into
// TEST-WIDE): the non-identical policies, their order, the count of their
// input bytes in the result, transliteration with well-behaved and hostile
// libraries, and a target whose replacement has two characters.
#include "tests/support/scripted_calls.h"
#include "tests/support/translit_standin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

using icv_test::module;
using icv_test::run_scripts;
using icv_test::script;

// The module is loaded at the first call and then shared by the tests that use it, so whatever the
// library records outlives a single test.
const module &with_standin() {
    static const module m(ENGINE_DBCS_WIDE_TRANSLIT_PATH);
    return m;
}

// The TEST-DBCS bytes of a two-byte code.
std::string dbcs(uint32_t code) {
    // The high byte comes first, so 0xA440 gives A4 40. Codes must fit in 16 bits, as higher bits
    // would be lost. The casts are needed because narrowing a uint32_t to char inside braces does
    // not compile.
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// A4 40: U+A440, which the targets cannot represent.
const std::string UNREPRESENTABLE = dbcs(translit_script::GIVES_XY);

// The letters on both sides show that the character's output lands in its place and that the
// conversion goes on after it.
std::string between_a_and_b(const std::string &bytes) {
    return "A" + bytes + "B";
}

// One call with ample room on input "A" <character> "B".
script one_call(const char *name, uint32_t flags, uint32_t code, const char *output,
                size_t result = 2) {
    // The 4 consumed bytes are A, the two bytes of the code and B. The expected result is 2
    // whatever the policy writes, because it counts the input bytes of the character that was not
    // represented.
    return {name,
            flags,
            {{.input = between_a_and_b(dbcs(code)),
              .output = output,
              .result = result,
              .consumed = 4}}};
}

// The policies rank drop, then hex, then transliteration, with the replacement when no flag
// applies. Hex spells each input byte on its own, so A4 40 becomes NI--A4NI--40. A dropped
// character still counts 2 in the result. In the last script two such characters count 4, while
// consumed is 6 because it includes A and B.
TEST(NonIdenticalPolicy, EachFlagAndTheirOrderDecideTheOutputAndTheResultCountsBytes) {
    using namespace translit_script;
    run_scripts(
        with_standin(),
        {
            one_call("no flag: the target's replacement", 0, GIVES_XY, "A?B"),
            one_call("drop", FLAG_NON_ID_DROP, GIVES_XY, "AB"),
            one_call("hex of the character's bytes", FLAG_NON_ID_TO_HEX, GIVES_XY,
                     "ANI--A4NI--40B"),
            one_call("transliteration", FLAG_NON_ID_TRANSLIT, GIVES_XY, "AxyB"),
            one_call("drop wins over hex and transliteration",
                     FLAG_NON_ID_DROP | FLAG_NON_ID_TO_HEX | FLAG_NON_ID_TRANSLIT, GIVES_XY, "AB"),
            one_call("hex wins over transliteration", FLAG_NON_ID_TO_HEX | FLAG_NON_ID_TRANSLIT,
                     GIVES_XY, "ANI--A4NI--40B"),
            one_call("the illegal flags do not act on it",
                     FLAG_ILLEGAL_DROP | FLAG_ILLEGAL_SUBST | FLAG_ILLEGAL_TO_HEX, GIVES_XY, "A?B"),
            {"two two-byte characters count four bytes",
             0,
             {{.input = between_a_and_b(UNREPRESENTABLE + UNREPRESENTABLE),
               .output = "A??B",
               .result = 4,
               .consumed = 6}}},
        });
}

// An empty transliteration is a valid answer and leaves AB, whereas the other four answers lead to
// a single replacement. The result stays 2 in each case, so a caller cannot tell from it which
// path was taken.
TEST(Transliteration, AnUnusableAnswerFallsBackToTheReplacementNeverPastTheArrays) {
    using namespace translit_script;
    run_scripts(
        with_standin(),
        {
            one_call("the library has no transliteration", FLAG_NON_ID_TRANSLIT, HAS_NONE, "A?B"),
            one_call("an empty transliteration writes nothing", FLAG_NON_ID_TRANSLIT, GIVES_NOTHING,
                     "AB"),
            one_call("a transliteration the target cannot represent either: one replacement "
                     "for the whole character",
                     FLAG_NON_ID_TRANSLIT, GIVES_UNREPRESENTABLE, "A?B"),
            one_call("a length larger than any output array", FLAG_NON_ID_TRANSLIT,
                     CLAIMS_HUGE_LENGTH, "A?B"),
            one_call("a length that splits a character", FLAG_NON_ID_TRANSLIT,
                     CLAIMS_SPLIT_CHARACTER, "A?B"),
        });
}

TEST(Transliteration, TheLibraryIsAskedForTheCharactersUcs4FormWithItsLengthInBytes) {
    // Opening a library that is already loaded gives the same instance and only raises its
    // reference count. The symbols found here are therefore the variables that the module's own
    // calls write, whether or not an earlier test has loaded the module.
    void *standin = dlopen(TRANSLIT_STANDIN_PATH, RTLD_NOW);
    ASSERT_NE(standin, nullptr) << dlerror();
    auto *last_ucs4 = static_cast<uint32_t *>(dlsym(standin, "standin_last_ucs4"));
    auto *last_ucs4_len = static_cast<size_t *>(dlsym(standin, "standin_last_ucs4_len"));
    // Both pointers are checked before they are written through. The zeroing matters because
    // earlier tests ask for the same character and would leave the expected values behind.
    ASSERT_NE(last_ucs4, nullptr);
    ASSERT_NE(last_ucs4_len, nullptr);
    *last_ucs4 = 0;
    *last_ucs4_len = 0;

    run_scripts(with_standin(),
                {one_call("ask", FLAG_NON_ID_TRANSLIT, translit_script::GIVES_XY, "AxyB")});
    EXPECT_EQ(*last_ucs4, translit_script::GIVES_XY);
    // One UCS-4 character is four bytes, so a length given in characters would show up here as 1.
    EXPECT_EQ(*last_ucs4_len, 4u);
    // This drops only the reference taken above, and the two pointers are not used after it.
    dlclose(standin);
}

// The flag alone is no error: the output and the count of 2 are the same as with no flag set.
TEST(Transliteration, WithoutALoadedLibraryTheFlagGivesTheReplacement) {
    const module without_library(ENGINE_DBCS_WIDE_PATH);
    run_scripts(without_library,
                {one_call("no library", FLAG_NON_ID_TRANSLIT, translit_script::GIVES_XY, "A?B")});
}

// Both policies write the same two marks, but only the non-identical character adds its 2 bytes to
// the result. With room for one byte the call fails with nothing written and nothing consumed, so
// the same input can be given again with more room.
TEST(TwoCharacterReplacement, IsWrittenWholeAndInOrder) {
    const module two_marks(ENGINE_TWO_MARKS_PATH);
    run_scripts(two_marks, {
                               {"illegal input, substituted",
                                FLAG_ILLEGAL_SUBST,
                                {{.input = "A\xFF"
                                           "B",
                                  .output = "A?!B",
                                  .consumed = 3}}},
                               {"non-identical input, the default",
                                0,
                                {{.input = between_a_and_b(UNREPRESENTABLE),
                                  .output = "A?!B",
                                  .result = 2,
                                  .consumed = 4}}},
                               {"room for one of the two writes neither",
                                FLAG_ILLEGAL_SUBST,
                                {{.input = "\xFF", .room = 1, .error = E2BIG}}},
                           });
}

} // namespace
