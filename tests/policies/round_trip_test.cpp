// Hex replacement and hex restoration undo each other: BIG5-HKSCS:2004 input
// with illegal bytes, converted by the module with FLAG_ILLEGAL_TO_HEX, and
// the result converted back with FLAG_ILLEGAL_FROM_HEX, gives the input back
// byte for byte, since each restored byte goes raw into the BIG5 output.
#include "tests/policies/big5hk_module.h"
#include "tests/support/built_pairs.h"
#include "tests/support/streaming.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using icv_test::module;

const module &way_back() {
    static const module m(icv_test::built_module("UCS-4LE", "BIG5-HKSCS2004"));
    return m;
}

// Converts all of the input with one call and a flush, both with ample room.
std::string convert_all(const module &m, uint32_t flags, const std::string &input,
                        icv_test::rules_for_flags rules = icv_test::any_module_rules) {
    const icv_test::stream_outcome all = icv_test::convert_whole(m, flags, input, rules(flags));
    EXPECT_EQ(all.error, 0);
    EXPECT_EQ(all.stop_offset, input.size());
    return all.output;
}

// ASCII, two-byte characters from several rows, unmapped codes, the bytes
// that never start a character, and leads with bad trails.
const std::string ORIGINAL = "Hi \xA4\x40\xA1\x40\x81\x40"
                             "z\x80\xFF\xB0\xA1\x87\xFE\x81\x0A\xFE\xFE\x88\x40\x92\x7F"
                             "9\xC6\xA1\x82\xA0\n";

TEST(HexRoundTrip, RestoringWhatTheModuleSpelledOutGivesTheOriginalBytes) {
    const std::string spelled =
        convert_all(big5hk_module(), FLAG_ILLEGAL_TO_HEX, ORIGINAL, icv_test::big5hk_ucs4le_rules);
    ASSERT_NE(spelled.find(icv_test::ucs4le("IL--81IL--40")), std::string::npos);
    EXPECT_EQ(convert_all(way_back(), FLAG_ILLEGAL_FROM_HEX, spelled), ORIGINAL);
}

TEST(HexRoundTrip, WithoutTheRestorationFlagTheHexTextStaysText) {
    const std::string spelled = convert_all(big5hk_module(), FLAG_ILLEGAL_TO_HEX, "\x81\x40",
                                            icv_test::big5hk_ucs4le_rules);
    EXPECT_EQ(convert_all(way_back(), 0, spelled), "IL--81IL--40");
}

} // namespace
