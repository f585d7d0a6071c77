// UTF-32 in big-endian byte order (also named UCS-4BE): every character is
// one code unit of four bytes, most significant first. No byte-order mark:
// U+FEFF is a character wherever it stands.
#ifndef ENCODINGS_UTF_32BE_H
#define ENCODINGS_UTF_32BE_H

#include "generic_iconv/generic_iconv.h"

extern const encoding_desc utf32be_desc;

#endif
