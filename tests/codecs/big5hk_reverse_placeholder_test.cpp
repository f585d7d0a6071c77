// UCS-4 to BIG5-HKSCS:2004 in a module that links the one-entry placeholder
// reverse table: only ASCII has a code.
#include "encodings/BIG5-HKSCS2004.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr inc UNTOUCHED = 0xDEADBEEF;

TEST(Ucs4ToBig5hkPlaceholder, AsciiMapsToItself) {
    for (uint32_t ucs4 = 0; ucs4 < 0x80; ++ucs4) {
        inc code = UNTOUCHED;
        EXPECT_EQ(big5hk_desc.ucs4_to_inc(&code, &ucs4, sizeof ucs4), 4);
        EXPECT_EQ(code, ucs4);
    }
}

// The placeholder entry is {0, 0}; a search that ran off its one entry, or
// took its value for a code, would turn some of these into a code.
TEST(Ucs4ToBig5hkPlaceholder, EveryValueFromU0080UpHasNoCode) {
    size_t converted = 0;
    auto check = [&](uint32_t ucs4) {
        inc code = UNTOUCHED;
        if (big5hk_desc.ucs4_to_inc(&code, &ucs4, sizeof ucs4) != 0 || code != UNTOUCHED) {
            ++converted;
            ADD_FAILURE() << "U+" << std::hex << ucs4 << " converted to 0x" << code;
        }
    };
    for (uint32_t ucs4 = 0x80; ucs4 <= 0x10FFFF && converted < 10; ++ucs4)
        check(ucs4);
    for (uint32_t ucs4 : {0x110000u, 0x7FFFFFFFu, 0xFFFF0000u, NO_CHARACTER_INC})
        check(ucs4);
}

TEST(Ucs4ToBig5hkPlaceholder, ForwardDirectionIsUnaffected) {
    uint32_t ucs4 = 0;
    size_t ucs4_len = 0;
    EXPECT_EQ(big5hk_desc.inc_to_ucs4(&ucs4, &ucs4_len, 0xA440), 4);
    EXPECT_EQ(ucs4, 0x4E00u);
}

} // namespace
