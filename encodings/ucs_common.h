// The identity conversions of encodings whose incs are UCS-4 values.
#ifndef ENCODINGS_UCS_COMMON_H
#define ENCODINGS_UCS_COMMON_H

#include "generic_iconv/generic_iconv.h"

#include <cassert>
#include <cstddef>

static inline int dummy_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, inc c) {
    if (c == NO_CHARACTER_INC)
        return -1;
    *ucs4 = c;
    *ucs4_len = sizeof(uint32_t);
    return 4;
}

// Takes exactly one UCS-4 value; never fails, since every value is an inc.
static inline int dummy_ucs4_to_inc(inc *dst, const uint32_t *ucs4, size_t ucs4_len) {
    assert(ucs4_len == sizeof(unsigned));
    *dst = *ucs4;
    return 4;
}

#endif
