// BIG5-HKSCS:2004: ASCII bytes 00-7F, and two-byte characters of a lead byte
// 81-FE and a trail byte 40-7E or A1-FE.
#ifndef ENCODINGS_BIG5_HKSCS2004_H
#define ENCODINGS_BIG5_HKSCS2004_H

#include "generic_iconv/generic_iconv.h"

extern const encoding_desc big5hk_desc;

#endif
