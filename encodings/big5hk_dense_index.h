// A dense form of big5hk_unicode_tab for lookups without a search: one
// UCS-4 value per lead byte 0x80-0xFF and trail byte 0x00-0xFF, 0 where the
// pair is no character of the table (no code maps to U+0000), and after
// them one slot per ASCII byte, holding the byte itself (0 for NUL), so that
// a lookup can take any character of BIG5-HKSCS text without a test of its
// kind. Built by the compiler from the sorted table, which stays the source
// of truth.
#ifndef ENCODINGS_BIG5HK_DENSE_INDEX_H
#define ENCODINGS_BIG5HK_DENSE_INDEX_H

#include "encodings/big5hk_unicode_tab.h"

#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t BIG5HK_DENSE_PAIR_SLOTS = 0x80 * 0x100;
constexpr size_t BIG5HK_DENSE_INDEX_SIZE = BIG5HK_DENSE_PAIR_SLOTS + 0x80;

// Index of the pair lead/trail, for any two bytes. Only the low seven bits
// of the lead count: a lead 0x80-0xFF has slots of its own, and a byte below
// 0x80 shares those of itself plus 0x80. A lookup whose first byte is ASCII
// therefore stays within the index, but reads the value of the pair led by
// that byte plus 0x80, which a caller that looks up before it knows the
// byte's kind must discard.
constexpr size_t big5hk_dense_slot(unsigned char lead, unsigned char trail) {
    return static_cast<size_t>(lead & 0x7F) << 8 | trail;
}

// Index of an ASCII byte, 0x00-0x7F.
constexpr size_t big5hk_dense_ascii_slot(unsigned char ascii) {
    return BIG5HK_DENSE_PAIR_SLOTS + ascii;
}

constexpr std::array<uint32_t, BIG5HK_DENSE_INDEX_SIZE> make_big5hk_dense_index() {
    std::array<uint32_t, BIG5HK_DENSE_INDEX_SIZE> index{};
    for (const code_pair &entry : big5hk_unicode_tab)
        index[big5hk_dense_slot(static_cast<unsigned char>(entry.key >> 8),
                                static_cast<unsigned char>(entry.key))] = entry.value;
    for (unsigned ascii = 0; ascii < 0x80; ++ascii)
        index[big5hk_dense_ascii_slot(static_cast<unsigned char>(ascii))] = ascii;
    return index;
}

inline constexpr std::array<uint32_t, BIG5HK_DENSE_INDEX_SIZE> big5hk_dense_index =
    make_big5hk_dense_index();

#endif
