// UTF-32 with a byte-order mark: four-byte code units in the order that a
// mark at the start of the input gives, FF FE 00 00 little-endian or 00 00 FE FF
// big-endian, and little-endian without one. Unicode's own default without
// a mark is big-endian; little-endian is what the C library's iconv and
// Python read here. Output is the mark FF FE 00 00 before the first
// character, then little-endian code units.
#ifndef ENCODINGS_UTF_32_H
#define ENCODINGS_UTF_32_H

#include "generic_iconv/generic_iconv.h"

extern const encoding_desc utf32_desc;

#endif
