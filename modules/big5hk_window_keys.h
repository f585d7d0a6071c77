// The keys by which the fast paths out of BIG5-HKSCS look every character
// of a window up in a dense index, ASCII or two-byte alike (x86-64).
#ifndef MODULES_BIG5HK_WINDOW_KEYS_H
#define MODULES_BIG5HK_WINDOW_KEYS_H

#include "modules/big5hk_windows.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

// A window's characters are looked up by signed 16-bit keys: a
// character's slot in a dense index of BIG5-HKSCS (big5hk_dense_index,
// big5hk_utf8_dense_index) is 0x8000 plus its key. The key of the
// character at byte i is, as signed 16-bit numbers, the lesser of (byte i <<
// 8 | byte i + 1) and byte i alone: for a lead, whose high bit makes the
// first negative, that is the pair's slot less 0x8000; for an ASCII byte,
// which the first is never below, the byte, whose slot follows the pairs'.
// The keys of every byte of a window are found at once, and the walk of its
// start bits picks out those of its characters.
using big5hk_window_keys = int16_t[BIG5HK_WINDOW_BYTES];

[[gnu::always_inline]] inline __m128i big5hk_lesser_of_pair_and_lead(__m128i pairs) {
    return _mm_min_epi16(pairs, _mm_srli_epi16(pairs, 8));
}

// The keys of every byte of the window at `in`; the last may take the byte
// after the window.
[[gnu::always_inline]] inline void big5hk_find_keys_sse2(const unsigned char *in,
                                                         big5hk_window_keys &keys) {
    for (int block = 0; block < 4; ++block) {
        const unsigned char *at = in + 16 * block;
        const __m128i leads = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        const __m128i nexts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 1));
        auto *to = reinterpret_cast<__m128i *>(keys + 16 * block);
        _mm_store_si128(to, big5hk_lesser_of_pair_and_lead(_mm_unpacklo_epi8(nexts, leads)));
        _mm_store_si128(to + 1, big5hk_lesser_of_pair_and_lead(_mm_unpackhi_epi8(nexts, leads)));
    }
}

__attribute__((target("avx2"))) inline __m256i big5hk_lesser_of_pair_and_lead(__m256i pairs) {
    return _mm256_min_epi16(pairs, _mm256_srli_epi16(pairs, 8));
}

// The same, thirty-two bytes at a time.
__attribute__((target("avx2"))) inline void big5hk_find_keys_avx2(const unsigned char *in,
                                                                  big5hk_window_keys &keys) {
    for (int half = 0; half < 2; ++half) {
        const unsigned char *at = in + 32 * half;
        const __m256i leads = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
        const __m256i nexts = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 1));
        // Each unpack takes the same half of both 128-bit lanes: bytes 0-7 and
        // 16-23 of the thirty-two, or 8-15 and 24-31.
        const __m256i low = big5hk_lesser_of_pair_and_lead(_mm256_unpacklo_epi8(nexts, leads));
        const __m256i high = big5hk_lesser_of_pair_and_lead(_mm256_unpackhi_epi8(nexts, leads));
        auto *to = reinterpret_cast<__m256i *>(keys + 32 * half);
        _mm256_store_si256(to, _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_store_si256(to + 1, _mm256_permute2x128_si256(low, high, 0x31));
    }
}

// A block is four windows whose characters' keys are all found in one
// pass, in order, before any is looked up: the walk over them then waits on
// nothing but its loads. Finding them window by window instead made each
// window wait for the end of the one before, and so for the walk of its
// start bits. Each eight bytes of a window give the keys of the characters
// that start among them: their start bits choose a shuffle that moves those
// keys to the front, which is stored where the eight before ended. A block
// reads at most 256 bytes past its first character, as a window reads at
// most 64.
constexpr ptrdiff_t BIG5HK_BLOCK_WINDOWS = 4;
constexpr ptrdiff_t BIG5HK_BLOCK_BYTES = BIG5HK_BLOCK_WINDOWS * BIG5HK_WINDOW_BYTES;

// Shuffle s moves the 16-bit keys of the bytes whose bits are set in s,
// among eight, to the front, in order.
struct big5hk_key_shuffle {
    int8_t byte[16];
};

constexpr std::array<big5hk_key_shuffle, 256> make_big5hk_key_shuffles() {
    std::array<big5hk_key_shuffle, 256> shuffles{};
    for (unsigned starts = 0; starts < 256; ++starts) {
        unsigned taken = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if ((starts >> bit & 1) == 0)
                continue;
            shuffles[starts].byte[2 * taken] = static_cast<int8_t>(2 * bit);
            shuffles[starts].byte[2 * taken + 1] = static_cast<int8_t>(2 * bit + 1);
            ++taken;
        }
        for (unsigned rest = 2 * taken; rest < 16; ++rest)
            shuffles[starts].byte[rest] = -1;
    }
    return shuffles;
}

alignas(64) inline constexpr std::array<big5hk_key_shuffle, 256> big5hk_key_shuffles =
    make_big5hk_key_shuffles();

// The shuffles of two eights, one for each 128-bit lane.
__attribute__((target("avx2"))) inline __m256i big5hk_shuffles_of(uint32_t low_lane,
                                                                  uint32_t high_lane) {
    return _mm256_loadu2_m128i(
        reinterpret_cast<const __m128i *>(&big5hk_key_shuffles[high_lane & 0xFF]),
        reinterpret_cast<const __m128i *>(&big5hk_key_shuffles[low_lane & 0xFF]));
}

// The keys of the characters that start among thirty-two bytes at `at`
// (bit i of `starts`: one starts at byte i), stored in order from
// keys + taken; returns how many keys are stored then.
__attribute__((target("avx2,popcnt"))) inline size_t
big5hk_store_starts_keys(const unsigned char *at, __m256i bytes, uint32_t starts, int16_t *keys,
                         size_t taken) {
    const __m256i nexts = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 1));
    // Bytes 0-7 and 16-23 of the thirty-two, and 8-15 and 24-31.
    const __m256i low = big5hk_lesser_of_pair_and_lead(_mm256_unpacklo_epi8(nexts, bytes));
    const __m256i high = big5hk_lesser_of_pair_and_lead(_mm256_unpackhi_epi8(nexts, bytes));
    const __m256i low_keys = _mm256_shuffle_epi8(low, big5hk_shuffles_of(starts, starts >> 16));
    const __m256i high_keys =
        _mm256_shuffle_epi8(high, big5hk_shuffles_of(starts >> 8, starts >> 24));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(keys + taken), _mm256_castsi256_si128(low_keys));
    taken += static_cast<size_t>(__builtin_popcount(starts & 0xFF));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(keys + taken), _mm256_castsi256_si128(high_keys));
    taken += static_cast<size_t>(__builtin_popcount(starts >> 8 & 0xFF));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(keys + taken),
                     _mm256_extracti128_si256(low_keys, 1));
    taken += static_cast<size_t>(__builtin_popcount(starts >> 16 & 0xFF));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(keys + taken),
                     _mm256_extracti128_si256(high_keys, 1));
    return taken + static_cast<size_t>(__builtin_popcount(starts >> 24));
}

// Stores the keys of the characters of the block at `in`, which starts
// with a character, in order from `keys`; returns how many it stored. The block's last character
// may take the byte after it, and *last_is_lead tells whether it does. A window whose first byte is
// the trail of a lead before it is a window whose high bits have that byte's cleared: its next byte
// starts a character, as after ASCII.
__attribute__((target("avx2,popcnt"))) inline size_t
big5hk_find_block_keys_avx2(const unsigned char *in, int16_t *keys, uint64_t *last_is_lead) {
    size_t taken = 0;
    uint64_t trail_first = 0;
    for (ptrdiff_t window = 0; window < BIG5HK_BLOCK_WINDOWS; ++window) {
        const unsigned char *at = in + BIG5HK_WINDOW_BYTES * window;
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 32));
        const uint64_t high_bits =
            (uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(second))} << 32 |
             static_cast<uint32_t>(_mm256_movemask_epi8(first))) &
            ~trail_first;
        const uint64_t leads = big5hk_window_leads(high_bits);
        const uint64_t starts = ~(leads << 1 | trail_first);
        trail_first = leads >> 63;
        taken = big5hk_store_starts_keys(at, first, static_cast<uint32_t>(starts), keys, taken);
        taken = big5hk_store_starts_keys(at + 32, second, static_cast<uint32_t>(starts >> 32), keys,
                                         taken);
    }
    *last_is_lead = trail_first;
    return taken;
}

// The bytes that the characters of `count` keys take: two for a lead's key,
// which is negative, and one for an ASCII byte's.
[[gnu::always_inline]] inline ptrdiff_t big5hk_bytes_of_keys(const int16_t *keys, size_t count) {
    ptrdiff_t bytes = static_cast<ptrdiff_t>(count);
    for (size_t i = 0; i < count; ++i)
        bytes += keys[i] < 0;
    return bytes;
}

#endif
