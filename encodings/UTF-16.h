// UTF-16 with a byte-order mark: two-byte code units in the order that a
// mark at the start of the input gives, FF FE little-endian or FE FF
// big-endian, and little-endian without one. Unicode's own default without
// a mark is big-endian; little-endian is what the C library's iconv and
// Python read here. Output is the mark FF FE before the first
// character, then little-endian code units.
#ifndef ENCODINGS_UTF_16_H
#define ENCODINGS_UTF_16_H

#include "generic_iconv/generic_iconv.h"

extern const encoding_desc utf16_desc;

#endif
