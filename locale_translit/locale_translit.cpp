#include "locale_translit/locale_translit.h"

#include <algorithm>
#include <cstring>
#include <langinfo.h>

namespace locale_translit {
namespace {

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

table table::current() {
    table t;
    t.from_idx_ = wide_item(_NL_CTYPE_TRANSLIT_FROM_IDX);
    t.from_tbl_ = wide_item(_NL_CTYPE_TRANSLIT_FROM_TBL);
    t.to_idx_ = wide_item(_NL_CTYPE_TRANSLIT_TO_IDX);
    t.to_tbl_ = wide_item(_NL_CTYPE_TRANSLIT_TO_TBL);
    if (t.from_idx_ != nullptr && t.from_tbl_ != nullptr && t.to_idx_ != nullptr &&
        t.to_tbl_ != nullptr)
        t.size_ = word_item(_NL_CTYPE_TRANSLIT_TAB_SIZE);
    return t;
}

uint32_t table::single_character(uint32_t i) const {
    const uint32_t *from = from_tbl_ + from_idx_[i];
    return from[1] == 0 ? from[0] : 0;
}

// -1, 0 or 1 as the entry's sequence sorts before, equals or sorts after
// the one-character sequence c. Longer sequences that begin with c sort
// after it; a character alone is all that is looked up.
int table::compare_entry(uint32_t i, uint32_t c) const {
    const uint32_t *from = from_tbl_ + from_idx_[i];
    if (from[0] != c)
        return from[0] < c ? -1 : 1;
    return from[1] == 0 ? 0 : 1;
}

// The entry for c, or size_ when there is none.
uint32_t table::find(uint32_t c) const {
    uint32_t low = 0;
    uint32_t high = size_;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        const int order = compare_entry(middle, c);
        if (order == 0)
            return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return size_;
}

bool table::choose(uint32_t c, library_function library, representable_function representable,
                   void *target, replacement *chosen) const {
    if (library != nullptr && take_library_replacement(c, library, representable, target, chosen))
        return true;
    const uint32_t entry = find(c);
    if (entry == size_)
        return false;
    // An empty replacement would end the list: every one has a character.
    for (const uint32_t *candidate = to_tbl_ + to_idx_[entry]; *candidate != 0;) {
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
