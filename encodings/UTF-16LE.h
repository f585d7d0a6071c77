// UTF-16 in little-endian byte order: a character is one code unit of two
// bytes, least significant first, or a surrogate pair of two such units. No
// byte-order mark: U+FEFF is a character wherever it stands.
#ifndef ENCODINGS_UTF_16LE_H
#define ENCODINGS_UTF_16LE_H

#include "generic_iconv/generic_iconv.h"

extern const encoding_desc utf16le_desc;

#endif
