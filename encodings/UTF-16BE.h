// UTF-16 in big-endian byte order: a character is one code unit of two
// bytes, most significant first, or a surrogate pair of two such units. No
// byte-order mark: U+FEFF is a character wherever it stands.
#ifndef ENCODINGS_UTF_16BE_H
#define ENCODINGS_UTF_16BE_H

#include "generic_iconv/generic_iconv.h"

extern const encoding_desc utf16be_desc;

#endif
