// The four BIG5-HKSCS:2004 codes that the standard gives as a letter
// followed by a combining mark: 8862 Ê̄, 8864 Ê̌, 88A3 ê̄, 88A5 ê̌. The mapping
// table maps them to single Private Use characters, which the reverse table
// maps back; other converters write the two-character sequences instead.
// As a composition table over Unicode incs (UCS-4 or UTF-8 read as code
// points), each sequence is read as the Private Use character of its code,
// so that text from either kind of converter comes back as the one code.
// Ê or ê followed by anything else stays the letter alone (8866, 88A7).
#ifndef ENCODINGS_BIG5HK_COMPOSITIONS_H
#define ENCODINGS_BIG5HK_COMPOSITIONS_H

#include "generic_iconv/generic_iconv.h"

#include <bit>
#include <cstddef>

constexpr uint32_t COMBINING_MACRON = 0x0304;
constexpr uint32_t COMBINING_CARON = 0x030C;

inline constexpr compose_item big5hk_compositions[] = {
    {{0x00CA, COMBINING_MACRON}, 2, 0xF325}, // 8862
    {{0x00CA, COMBINING_CARON}, 2, 0xF327},  // 8864
    {{0x00EA, COMBINING_MACRON}, 2, 0xF344}, // 88A3
    {{0x00EA, COMBINING_CARON}, 2, 0xF346},  // 88A5
};
inline constexpr size_t big5hk_compositions_len =
    sizeof(big5hk_compositions) / sizeof(compose_item);

// Every item begins with U+00CA or U+00EA, where a fast path leaves the
// text to the plain route, which reads on to see whether a mark follows.
// The two differ in one bit alone, so one comparison finds both.
constexpr uint32_t COMPOSITION_FIRST_BIT = 0x00CA ^ 0x00EA;

constexpr bool begins_big5hk_composition(uint32_t value) {
    return (value | COMPOSITION_FIRST_BIT) == 0x00EA;
}

constexpr bool every_item_begins_so() {
    for (const compose_item &item : big5hk_compositions) {
        if (!begins_big5hk_composition(item.incs[0]))
            return false;
    }
    return true;
}

static_assert(std::popcount(COMPOSITION_FIRST_BIT) == 1 && every_item_begins_so());

// A pairing of a Unicode source with BIG5-HKSCS:2004 composes on input.
inline void compose_big5hk_sequences(generic_iconv_state *st) {
    st->compose_dir = 0;
    st->compose_tab = big5hk_compositions;
    st->compose_tab_len = big5hk_compositions_len;
}

#endif
