// The bulk route of UCS-4LE into BIG5-HKSCS:2004. It is built for x86-64
// only; elsewhere, and in the module built without it, the declaration is
// null and the plain route does all the work.
#ifndef MODULES_UCS_4LE_BIG5_HKSCS2004_FAST_PATH_H
#define MODULES_UCS_4LE_BIG5_HKSCS2004_FAST_PATH_H

#include "generic_iconv/generic_iconv.h"

#include <cstddef>
#include <cstdint>

__attribute__((weak)) void ucs4le_to_big5hk_fast_path(generic_iconv_state *st, char **inbuf,
                                                      size_t *inbytesleft, char **outbuf,
                                                      size_t *outbytesleft);

// The same conversion over code points held in native units of one, two or
// four bytes (the forms of a Python str), read where they are: from *in up
// to in_end into *out up to out_end, a NUL being an ordinary character. Each
// stops at the first value that the plain route must see, every surrogate
// among them, so that a lone surrogate of a two-byte form reaches the
// caller's own handling by itself and is never read as half of a pair;
// *in and *out are left after what was converted.
__attribute__((weak)) void ucs1_units_to_big5hk(const uint8_t **in, const uint8_t *in_end,
                                                unsigned char **out, unsigned char *out_end);
__attribute__((weak)) void ucs2_units_to_big5hk(const uint16_t **in, const uint16_t *in_end,
                                                unsigned char **out, unsigned char *out_end);
__attribute__((weak)) void ucs4_units_to_big5hk(const uint32_t **in, const uint32_t *in_end,
                                                unsigned char **out, unsigned char *out_end);

#endif
