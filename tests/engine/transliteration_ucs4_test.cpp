// Transliteration into UCS-4LE, which is reached only through a direct_conv
// hook that calls a character unrepresentable (pairing_direct_ucs4.cpp):
// whatever the library returns, the converter never aborts. Its characters
// are converted one at a time, as the UCS-4 target takes them.
#include "tests/support/scripted_calls.h"
#include "tests/support/translit_standin.h"

#include <gtest/gtest.h>

namespace {

using icv_test::module;
using icv_test::run_scripts;
using icv_test::script;
using icv_test::ucs4le;

std::string between_a_and_b(uint32_t code) {
    return std::string{'A', static_cast<char>(code >> 8), static_cast<char>(code & 0xFF), 'B'};
}

script transliterated(const char *name, uint32_t code, const std::string &middle) {
    return {name,
            FLAG_NON_ID_TRANSLIT,
            {{.input = between_a_and_b(code),
              .output = ucs4le('A') + middle + ucs4le('B'),
              .result = 2,
              .consumed = 4}}};
}

TEST(TransliterationIntoUcs4, EveryResultOfTheLibraryIsWrittenOrReplaced) {
    using namespace translit_script;
    const module m(ENGINE_DIRECT_UCS4_PATH);
    run_scripts(
        m, {
               transliterated("two characters", GIVES_XY, ucs4le("xy")),
               transliterated("two characters, one of them in the block the hook refuses",
                              GIVES_UNREPRESENTABLE, ucs4le('x') + ucs4le(0xA4FF)),
               transliterated("no transliteration", HAS_NONE, ucs4le("?")),
               transliterated("an empty one", GIVES_NOTHING, ""),
               transliterated("a length past the output array", CLAIMS_HUGE_LENGTH, ucs4le("?")),
           });
}

} // namespace
