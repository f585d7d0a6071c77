// Helpers shared by the byte-oriented encodings.
#ifndef ENCODINGS_ENCODING_COMMON_H
#define ENCODINGS_ENCODING_COMMON_H

#include "generic_iconv/generic_iconv.h"

#include <cassert>
#include <cstddef>

// Packs len bytes into an inc, most significant byte first.
static inline void mb_to_inc(const unsigned char *mb, size_t len, inc *out) {
    assert(len <= 4);
    inc packed = 0;
    for (size_t i = 0; i < len; ++i)
        packed = (packed << 8) + mb[i];
    *out = packed;
}

// Splits an inc into its bytes, most significant first, without leading zero
// bytes but always keeping the lowest one. Returns the byte count (1-4).
static inline size_t inc_to_mb(inc c, unsigned char mb[4]) {
    size_t len = c >= 0x1000000u ? 4 : c >= 0x10000u ? 3 : c >= 0x100u ? 2 : 1;
    for (size_t i = 0; i < len; ++i)
        mb[i] = static_cast<unsigned char>(c >> (8 * (len - 1 - i)));
    return len;
}

// The value of an ASCII hexadecimal digit inc (either case), -1 otherwise.
static inline int ascii_hex_to_int(inc c) {
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    return -1;
}

#endif
