// The shuffles with which the fast paths out of BIG5-HKSCS gather the keys
// of a window's characters: applied as the processor applies them, each
// moves the keys of exactly the bytes its start bits name to the front, in
// order, and clears the rest.
#include "modules/big5hk_window_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Byte shuffle as the instruction does it: a negative index clears.
std::vector<uint16_t> shuffled(const big5hk_key_shuffle &s, const uint16_t (&keys)[8]) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(keys);
    uint8_t out[16];
    for (int i = 0; i < 16; ++i)
        out[i] = s.byte[i] < 0 ? 0 : bytes[s.byte[i] & 0x0F];
    std::vector<uint16_t> words(8);
    for (int i = 0; i < 8; ++i)
        words[static_cast<size_t>(i)] = static_cast<uint16_t>(out[2 * i] | out[2 * i + 1] << 8);
    return words;
}

TEST(KeyShuffles, EachGathersTheKeysOfItsStartsInOrder) {
    const uint16_t keys[8] = {0x8140, 0x0041, 0xA4A1, 0x7F7F, 0xFEFE, 0x0001, 0xC6A1, 0x1234};
    for (unsigned starts = 0; starts < 256; ++starts) {
        std::vector<uint16_t> expected;
        for (unsigned bit = 0; bit < 8; ++bit)
            if (starts >> bit & 1)
                expected.push_back(keys[bit]);
        expected.resize(8, 0);
        EXPECT_EQ(shuffled(big5hk_key_shuffles[starts], keys), expected) << "starts " << starts;
    }
}

} // namespace
