// Hex restoration with little output room and the input split anywhere.
// Incs held over from an earlier call go out one character at a time, each
// as a character of its own, so what a stream writes depends neither on how
// much room each call has nor on where the input is split; and every call
// whose room holds the largest output of one character (here the hex
// replacement of a two-byte code, 48 bytes) makes progress.
#include "tests/policies/big5hk_module.h"
#include "tests/support/streaming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using icv_test::call_result;
using icv_test::FAILED;
using icv_test::handle;
using icv_test::stream_outcome;
using icv_test::ucs4le;

constexpr size_t LARGEST_CHARACTER_OUTPUT = 2 * 6 * 4;
constexpr uint32_t RESTORE_AND_SPELL = FLAG_ILLEGAL_TO_HEX | FLAG_ILLEGAL_FROM_HEX;

TEST(HexRestorationRoom, HeldIncsAndAHexReplacementAfterThemGoOutInTwoCalls) {
    const icv_test::module &m = big5hk_module();
    const icv_test::call_rules rules = icv_test::big5hk_ucs4le_rules(RESTORE_AND_SPELL);
    handle h(m, RESTORE_AND_SPELL);
    const call_result held = icv_test::convert(m, h.get(), "IL--4", 64, rules);
    ASSERT_EQ(held.result, 0u);
    ASSERT_EQ(held.output, "");

    const call_result first = icv_test::convert(m, h.get(), "\x81\x40", 64, rules);
    EXPECT_EQ(first.result, FAILED);
    EXPECT_EQ(first.error, E2BIG);
    EXPECT_EQ(first.consumed, 0u);
    EXPECT_EQ(first.output, ucs4le("IL--4")) << "the held incs go out alone";

    const call_result second = icv_test::convert(m, h.get(), "\x81\x40", 64, rules);
    EXPECT_EQ(second.result, 0u);
    EXPECT_EQ(second.consumed, 2u);
    EXPECT_EQ(second.output, ucs4le("IL--81IL--40"));
}

// Converts input[0, split) and then the rest, each with calls of `room`
// bytes, continuing after E2BIG as a caller does and carrying a character
// cut by the split into the second part; then flushes with the same room.
// `stalled` tells whether a call neither consumed nor wrote anything.
stream_outcome convert_in_two_parts(const icv_test::module &m, uint32_t flags,
                                    const std::string &input, size_t split, size_t room,
                                    bool &stalled) {
    icv_test::call_sizes sizes = icv_test::split_in_two(split, room);
    stalled = false;
    sizes.room = [room, &stalled](size_t least) {
        stalled = stalled || least > room;
        return std::max(room, least);
    };
    return icv_test::convert_in_calls(m, flags, input, sizes, icv_test::big5hk_ucs4le_rules(flags));
}

// Text where hex sequences, their beginnings and characters that refute
// them meet often: prefix characters, digits, and two-byte codes with and
// without a value.
std::string hex_rich_text(std::mt19937 &rng) {
    static const std::vector<std::string> pieces = {"I",    "L",    "-",        "--",       "IL",
                                                    "IL--", "NI--", "4",        "1",        "f",
                                                    "G",    "x",    "\x81\x40", "\xA4\x40", "\x80"};
    std::string text;
    const size_t count = 3 + rng() % 10;
    for (size_t i = 0; i < count; ++i)
        text += pieces[rng() % pieces.size()];
    return text;
}

TEST(HexRestorationRoom, EverySplitAndEveryRoomGiveTheOutputOfOneCall) {
    const icv_test::module &m = big5hk_module();
    const uint32_t flag_sets[] = {FLAG_ILLEGAL_FROM_HEX, RESTORE_AND_SPELL,
                                  RESTORE_AND_SPELL | FLAG_NON_ID_FROM_HEX,
                                  FLAG_ILLEGAL_FROM_HEX | FLAG_ILLEGAL_SUBST};
    std::mt19937 rng(11);
    for (int sample = 0; sample < 150; ++sample) {
        const std::string text = hex_rich_text(rng);
        for (const uint32_t flags : flag_sets) {
            const stream_outcome whole =
                icv_test::convert_whole(m, flags, text, icv_test::big5hk_ucs4le_rules(flags));
            for (size_t split = 0; split <= text.size(); ++split) {
                bool stalled = false;
                ASSERT_EQ(convert_in_two_parts(m, flags, text, split,
                                               icv_test::ample_room(text.size()), stalled),
                          whole)
                    << "text [" << text << "], flags " << flags << ", split " << split;
                for (size_t room = LARGEST_CHARACTER_OUTPUT; room <= 80; ++room) {
                    const stream_outcome parts =
                        convert_in_two_parts(m, flags, text, split, room, stalled);
                    const std::string context =
                        "text [" + text + "], flags " + std::to_string(flags) + ", split " +
                        std::to_string(split) + ", room " + std::to_string(room);
                    ASSERT_FALSE(stalled) << context << ": a call made no progress";
                    ASSERT_EQ(parts, whole) << context;
                }
            }
        }
    }
}

} // namespace
