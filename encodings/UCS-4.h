// UCS-4 in little-endian byte order: four bytes per character, least
// significant first, never a byte-order mark on output.
#ifndef ENCODINGS_UCS_4_H
#define ENCODINGS_UCS_4_H

#include "generic_iconv/generic_iconv.h"

extern const encoding_desc ucs4le_desc;

// The byte-order record of one direction (the encoding's udata): one 32-bit
// word of three 4-bit flags, lowest bits first; bits 12-31 carry nothing and
// are kept by every change.
struct unicode_udata {
    uint32_t order_set : 4;     // the byte order has been assigned
    uint32_t little_endian : 4; // 1: least significant byte first
    uint32_t bom_done : 4;      // no byte-order mark is pending
    uint32_t : 20;
};
static_assert(sizeof(unicode_udata) == 4);

#endif
