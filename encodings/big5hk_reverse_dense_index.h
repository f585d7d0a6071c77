// A dense form of the reverse table unicode_big5hk_tab for lookups without a
// search: one BIG5-HKSCS code per code point of the BMP and one per code
// point of plane 2, 0 where the code point has none. The table's values all
// lie in those two planes. Code points below 0x80 are single bytes, never
// in the table, so their slots hold 0 as well.
//
// The sorted table stays the source of truth: the compiler builds the index
// from it, in the translation unit that defines the table
// (big5hk_reverse_dense_index.cpp), the one place where its entries are
// constant expressions.
#ifndef ENCODINGS_BIG5HK_REVERSE_DENSE_INDEX_H
#define ENCODINGS_BIG5HK_REVERSE_DENSE_INDEX_H

#include "generic_iconv/generic_iconv.h"

#include <array>
#include <cstddef>
#include <cstdint>

constexpr uint32_t BIG5HK_REVERSE_PLANE_SIZE = 0x10000;
constexpr uint32_t BIG5HK_REVERSE_PLANE_2 = 0x20000;
// The BMP's slots, plane 2's slots, and one slot that stays 0 for every
// other code point, so that a lookup needs no branch of its own.
constexpr size_t BIG5HK_NO_CODE_SLOT = 2 * BIG5HK_REVERSE_PLANE_SIZE;
constexpr size_t BIG5HK_REVERSE_DENSE_INDEX_SIZE = BIG5HK_NO_CODE_SLOT + 1;

constexpr size_t big5hk_reverse_dense_slot(uint32_t code_point) {
    if (code_point < BIG5HK_REVERSE_PLANE_SIZE)
        return code_point;
    if (code_point - BIG5HK_REVERSE_PLANE_2 < BIG5HK_REVERSE_PLANE_SIZE)
        return code_point - BIG5HK_REVERSE_PLANE_2 + BIG5HK_REVERSE_PLANE_SIZE;
    return BIG5HK_NO_CODE_SLOT;
}

using big5hk_reverse_index = std::array<uint16_t, BIG5HK_REVERSE_DENSE_INDEX_SIZE>;

// Whether every entry of a reverse table has a slot of its own and a
// two-byte code, which a slot holds as is.
constexpr bool fits_reverse_dense_index(const code_pair *tab, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        if (tab[i].key < 0x80 || big5hk_reverse_dense_slot(tab[i].key) == BIG5HK_NO_CODE_SLOT ||
            tab[i].value < 0x8000 || tab[i].value > 0xFFFF)
            return false;
    }
    return true;
}

constexpr big5hk_reverse_index make_big5hk_reverse_dense_index(const code_pair *tab, size_t len) {
    big5hk_reverse_index index{};
    for (size_t i = 0; i < len; ++i)
        index[big5hk_reverse_dense_slot(tab[i].key)] = static_cast<uint16_t>(tab[i].value);
    return index;
}

extern const big5hk_reverse_index big5hk_reverse_dense_index;

// The two-byte code of a code point, 0 when it has none (and below 0x80).
inline uint16_t big5hk_reverse_dense_code(uint32_t code_point) {
    return big5hk_reverse_dense_index[big5hk_reverse_dense_slot(code_point)];
}

#endif
