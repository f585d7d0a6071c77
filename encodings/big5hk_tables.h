// The two BIG5-HKSCS:2004 mapping tables, sorted strictly ascending by key.
//
// big5hk_unicode_tab maps the two-byte codes to UCS-4; it is generated into
// big5hk_unicode_tab.h. unicode_big5hk_tab maps UCS-4 back to the two-byte
// codes. A module links one of two definitions of it: the full generated
// table (unicode_big5hk_tab_full.cpp), or, where nothing converts into
// BIG5-HKSCS, the one-entry placeholder (unicode_big5hk_tab_placeholder.cpp).
#ifndef ENCODINGS_BIG5HK_TABLES_H
#define ENCODINGS_BIG5HK_TABLES_H

#include "generic_iconv/generic_iconv.h"

#include <cstddef>

extern const code_pair unicode_big5hk_tab[];
extern const size_t unicode_big5hk_tab_len;

#endif
