// The keys by which the fast paths out of BIG5-HKSCS look every character
// of a window up in a dense index, ASCII or two-byte alike (x86-64).
#ifndef MODULES_BIG5HK_WINDOW_KEYS_H
#define MODULES_BIG5HK_WINDOW_KEYS_H

#include "modules/big5hk_windows.h"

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

#endif
