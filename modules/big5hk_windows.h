// The character starts of BIG5-HKSCS text, sixty-four bytes at a time, for
// the fast paths out of BIG5-HKSCS (x86-64). A window is sixty-four input
// bytes whose character starts are all found at once from their high bits;
// its last character may take a sixty-fifth byte. Walking the starts of a
// window costs one mispredicted branch, at the end of the walk, for some
// thirty characters of mixed text.
#ifndef MODULES_BIG5HK_WINDOWS_H
#define MODULES_BIG5HK_WINDOWS_H

#include <cstddef>
#include <cstdint>

#include <immintrin.h>

constexpr ptrdiff_t BIG5HK_WINDOW_BYTES = 64;
// The leads of a window of thirty-two two-byte characters.
constexpr uint64_t BIG5HK_EVEN_BYTES = 0x5555555555555555;
constexpr uint64_t BIG5HK_ODD_BYTES = ~BIG5HK_EVEN_BYTES;

// Bit i set: byte i of the window has its high bit set.
[[gnu::always_inline]] inline uint64_t big5hk_window_high_bits(const unsigned char *in) {
    uint64_t high_bits = 0;
    for (int block = 0; block < 4; ++block) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in) + block);
        high_bits |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(bytes))} << (16 * block);
    }
    return high_bits;
}

// The lead bytes of a window that starts with a character. A byte with its
// high bit set that starts a character is a lead and takes the next byte,
// whatever that is, as its trail. A run of such bytes therefore alternates
// lead, trail, lead... from its first byte, which always starts a character:
// the byte before it is ASCII or a trail. Adding a run's first bit to the
// run clears the whole run, which picks out the runs that begin on an even
// byte apart from those that begin on an odd one; the leads are the bytes of
// the same parity as their run's first byte.
[[gnu::always_inline]] inline uint64_t big5hk_window_leads(uint64_t high_bits) {
    const uint64_t run_firsts = high_bits & ~(high_bits << 1);
    const uint64_t even_runs = high_bits & ~(high_bits + (run_firsts & BIG5HK_EVEN_BYTES));
    const uint64_t odd_runs = high_bits & ~(high_bits + (run_firsts & BIG5HK_ODD_BYTES));
    return (even_runs & BIG5HK_EVEN_BYTES) | (odd_runs & BIG5HK_ODD_BYTES);
}

// Bit i set: a character starts at byte i of the window (an ASCII byte or
// a lead). A lead at byte 63 takes the sixty-fifth byte as its trail.
[[gnu::always_inline]] inline uint64_t big5hk_window_starts(uint64_t leads) {
    return ~(leads << 1);
}

// The bytes a window's characters take: sixty-four, or sixty-five when the
// last is a lead.
[[gnu::always_inline]] inline ptrdiff_t big5hk_window_advance(uint64_t leads) {
    return BIG5HK_WINDOW_BYTES + static_cast<ptrdiff_t>(leads >> 63);
}

#endif
