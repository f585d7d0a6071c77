#include "locale_translit/locale_translit.h"

#include <algorithm>
#include <cstring>
#include <langinfo.h>

namespace locale_translit {
namespace {

// The table as LC_CTYPE holds it: `size` entries; entry i's character
// sequence starts at from_tbl[from_idx[i]] and ends at a 0, and its
// replacements start at to_tbl[to_idx[i]], each ending at a 0, the last
// followed by another 0. The entries are sorted by their sequences.
struct locale_table {
    uint32_t size;
    const uint32_t *from_idx;
    const uint32_t *from_tbl;
    const uint32_t *to_idx;
    const uint32_t *to_tbl;
};

const uint32_t *wide_item(nl_item item) {
    return reinterpret_cast<const uint32_t *>(nl_langinfo(item));
}

// A numeric item comes back as the first four bytes of the pointer that
// nl_langinfo returns; the rest of the pointer is not part of it.
uint32_t word_item(nl_item item) {
    const char *value = nl_langinfo(item);
    uint32_t word;
    memcpy(&word, &value, sizeof word);
    return word;
}

locale_table current_table() {
    locale_table t{word_item(_NL_CTYPE_TRANSLIT_TAB_SIZE), wide_item(_NL_CTYPE_TRANSLIT_FROM_IDX),
                   wide_item(_NL_CTYPE_TRANSLIT_FROM_TBL), wide_item(_NL_CTYPE_TRANSLIT_TO_IDX),
                   wide_item(_NL_CTYPE_TRANSLIT_TO_TBL)};
    if (t.from_idx == nullptr || t.from_tbl == nullptr || t.to_idx == nullptr ||
        t.to_tbl == nullptr)
        t.size = 0;
    return t;
}

// -1, 0 or 1 as the entry's sequence sorts before, equals or sorts after
// the one-character sequence c. Longer sequences that begin with c sort
// after it; a character alone is all that is looked up.
int compare_entry(const locale_table &t, uint32_t i, uint32_t c) {
    const uint32_t *from = t.from_tbl + t.from_idx[i];
    if (from[0] != c)
        return from[0] < c ? -1 : 1;
    return from[1] == 0 ? 0 : 1;
}

// The entry for c, or t.size when there is none.
uint32_t find_entry(const locale_table &t, uint32_t c) {
    uint32_t low = 0;
    uint32_t high = t.size;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        const int order = compare_entry(t, middle, c);
        if (order == 0)
            return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return t.size;
}

bool take_library_replacement(uint32_t c, library_function library,
                              representable_function representable, void *target,
                              replacement *chosen) {
    size_t out_len = 0;
    if (library(chosen->chars, &out_len, &c, sizeof c) == 0)
        return false;
    if (out_len > sizeof chosen->chars || out_len % sizeof(uint32_t) != 0)
        return false;
    chosen->count = out_len / sizeof(uint32_t);
    return representable(chosen->chars, chosen->count, target);
}

} // namespace

bool has_entry(uint32_t c) {
    const locale_table t = current_table();
    return find_entry(t, c) != t.size;
}

bool choose(uint32_t c, library_function library, representable_function representable,
            void *target, replacement *chosen) {
    if (library != nullptr && take_library_replacement(c, library, representable, target, chosen))
        return true;
    const locale_table t = current_table();
    const uint32_t entry = find_entry(t, c);
    if (entry == t.size)
        return false;
    // An empty replacement would end the list: every one has a character.
    for (const uint32_t *candidate = t.to_tbl + t.to_idx[entry]; *candidate != 0;) {
        const uint32_t *end = candidate;
        while (*end != 0)
            ++end;
        const auto count = static_cast<size_t>(end - candidate);
        if (count <= REPLACEMENT_MAX && representable(candidate, count, target)) {
            std::copy(candidate, end, chosen->chars);
            chosen->count = count;
            return true;
        }
        candidate = end + 1;
    }
    return false;
}

} // namespace locale_translit
