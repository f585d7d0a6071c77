// What //TRANSLIT gives the engine on the way into BIG5-HKSCS2004: the
// transliteration library of our own design when it has a replacement that
// BIG5-HKSCS represents, otherwise the first such replacement from the
// current locale's table, as the C library's own converters transliterate.
// Where neither has one, the engine writes "?".
#ifndef GCONV_LOCALE_TRANSLITERATION_H
#define GCONV_LOCALE_TRANSLITERATION_H

#include "generic_iconv/generic_iconv.h"

// The library's function, or null when it is not installed. Every step
// loads the same library, so the adapter keeps one function for all.
void use_transliteration_library(translit_function library);

// A translit_function for the engine: the library, then the locale.
int transliterate_into_big5hk(uint32_t *out, size_t *out_len, const uint32_t *ucs4,
                              size_t ucs4_len);

#endif
