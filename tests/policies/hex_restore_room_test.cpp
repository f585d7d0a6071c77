// Hex restoration with little output room. Incs held over from an earlier
// call go out together with the character after them, so what a stream
// writes never depends on how much room each call has; and every call whose
// room holds the largest output of one character (here the hex replacement
// of a two-byte code, 48 bytes) makes progress. (Where the input is split
// into calls does matter: the character after held incs is read without a
// look-ahead of its own.)
#include "tests/policies/big5hk_module.h"
#include "tests/support/streaming.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using icv_test::call_result;
using icv_test::convert;
using icv_test::FAILED;
using icv_test::flush;
using icv_test::handle;
using icv_test::stream_outcome;
using icv_test::ucs4le;

constexpr size_t LARGEST_CHARACTER_OUTPUT = 2 * 6 * 4;
constexpr uint32_t RESTORE_AND_SPELL = FLAG_ILLEGAL_TO_HEX | FLAG_ILLEGAL_FROM_HEX;

TEST(HexRestorationRoom, HeldIncsAndAHexReplacementAfterThemGoOutInTwoCalls) {
    const icv_test::module &m = big5hk_module();
    handle h(m, RESTORE_AND_SPELL);
    const call_result held = convert(m, h.get(), "IL--4", 64);
    ASSERT_EQ(held.result, 0u);
    ASSERT_EQ(held.output, "");

    const call_result first = convert(m, h.get(), "\x81\x40", 64);
    EXPECT_EQ(first.result, FAILED);
    EXPECT_EQ(first.error, E2BIG);
    EXPECT_EQ(first.consumed, 0u);
    EXPECT_EQ(first.output, ucs4le("IL--4")) << "the held incs go out alone";

    const call_result second = convert(m, h.get(), "\x81\x40", 64);
    EXPECT_EQ(second.result, 0u);
    EXPECT_EQ(second.consumed, 2u);
    EXPECT_EQ(second.output, ucs4le("IL--81IL--40"));
}

// Converts input[0, split) and then the rest, each with calls of `room`
// bytes, continuing after E2BIG as a caller does and carrying a character
// cut by the split into the second part; then flushes with the same room.
// A call that neither consumes nor writes ends the stream with error -1.
stream_outcome convert_in_two_parts(const icv_test::module &m, uint32_t flags,
                                    const std::string &input, size_t split, size_t room) {
    handle h(m, flags);
    stream_outcome s;
    size_t pos = 0;
    for (const size_t end : {split, input.size()}) {
        while (pos < end) {
            const call_result c =
                convert(m, h.get(), std::string_view(input).substr(pos, end - pos), room);
            pos += c.consumed;
            s.output += c.output;
            if (c.result != FAILED)
                continue;
            if (c.consumed == 0 && c.output.empty() && c.error == E2BIG) {
                s.error = -1;
                return s;
            }
            if (c.error == E2BIG)
                continue;
            if (c.error == EINVAL && end != input.size())
                break;
            s.error = c.error;
            s.stop_offset = pos;
            return s;
        }
    }
    s.stop_offset = pos;
    for (;;) {
        const call_result f = flush(m, h.get(), room);
        s.output += f.output;
        if (f.result != FAILED)
            return s;
        if (f.output.empty()) {
            s.error = -1;
            return s;
        }
    }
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

TEST(HexRestorationRoom, EveryRoomGivesTheOutputOfAmpleRoom) {
    const icv_test::module &m = big5hk_module();
    const uint32_t flag_sets[] = {FLAG_ILLEGAL_FROM_HEX, RESTORE_AND_SPELL,
                                  RESTORE_AND_SPELL | FLAG_NON_ID_FROM_HEX,
                                  FLAG_ILLEGAL_FROM_HEX | FLAG_ILLEGAL_SUBST};
    std::mt19937 rng(11);
    for (int sample = 0; sample < 150; ++sample) {
        const std::string text = hex_rich_text(rng);
        for (const uint32_t flags : flag_sets) {
            for (size_t split = 0; split <= text.size(); ++split) {
                const stream_outcome ample =
                    convert_in_two_parts(m, flags, text, split, icv_test::ample_room(text));
                if (split == 0) {
                    ASSERT_EQ(ample, icv_test::convert_whole(m, flags, text));
                }
                for (size_t room = LARGEST_CHARACTER_OUTPUT; room <= 80; ++room) {
                    const stream_outcome parts = convert_in_two_parts(m, flags, text, split, room);
                    ASSERT_EQ(parts, ample) << "text [" << text << "], flags " << std::hex << flags
                                            << std::dec << ", split " << split << ", room " << room;
                }
            }
        }
    }
}

} // namespace
