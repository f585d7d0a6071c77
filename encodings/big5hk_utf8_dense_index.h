// A dense form of big5hk_unicode_tab with every value already in UTF-8: for
// each pair slot of big5hk_dense_index (big5hk_dense_slot), the bytes of the
// value's UTF-8 form in the order they are written, packed into one word
// from its low byte up, 0 where the pair is no character of the table. A
// value takes two bytes (up to U+07FF), three (the rest of the BMP) or four
// (plane 2); the word's unused high bytes are 0. After them, as in
// big5hk_dense_index, one slot per ASCII byte holds the byte itself (0 for
// NUL). Built by the compiler from the sorted table, which stays the source
// of truth.
#ifndef ENCODINGS_BIG5HK_UTF8_DENSE_INDEX_H
#define ENCODINGS_BIG5HK_UTF8_DENSE_INDEX_H

#include "encodings/big5hk_dense_index.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

// The UTF-8 form of a value from U+0080 to U+10FFFF, packed from the low
// byte up.
constexpr uint32_t packed_utf8(uint32_t value) {
    if (value < 0x800)
        return (0xC0 | value >> 6) | (0x80 | (value & 0x3F)) << 8;
    if (value < 0x10000)
        return (0xE0 | value >> 12) | (0x80 | (value >> 6 & 0x3F)) << 8 |
               (0x80 | (value & 0x3F)) << 16;
    return (0xF0 | value >> 18) | (0x80 | (value >> 12 & 0x3F)) << 8 |
           (0x80 | (value >> 6 & 0x3F)) << 16 | (0x80 | (value & 0x3F)) << 24;
}

// The byte count of a packed UTF-8 form, or of an ASCII byte other than
// NUL standing for itself: every byte of a form is nonzero and the word's
// unused high bytes are 0.
constexpr size_t packed_utf8_length(uint32_t packed) {
    return (static_cast<size_t>(std::bit_width(packed)) + 7) / 8;
}

constexpr std::array<uint32_t, BIG5HK_DENSE_INDEX_SIZE> make_big5hk_utf8_dense_index() {
    std::array<uint32_t, BIG5HK_DENSE_INDEX_SIZE> index{};
    for (const code_pair &entry : big5hk_unicode_tab)
        index[big5hk_dense_slot(static_cast<unsigned char>(entry.key >> 8),
                                static_cast<unsigned char>(entry.key))] = packed_utf8(entry.value);
    for (unsigned ascii = 0; ascii < 0x80; ++ascii)
        index[big5hk_dense_ascii_slot(static_cast<unsigned char>(ascii))] = ascii;
    return index;
}

inline constexpr std::array<uint32_t, BIG5HK_DENSE_INDEX_SIZE> big5hk_utf8_dense_index =
    make_big5hk_utf8_dense_index();

#endif
