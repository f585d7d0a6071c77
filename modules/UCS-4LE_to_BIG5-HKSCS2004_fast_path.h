// The bulk route of UCS-4LE into BIG5-HKSCS:2004. It is built for x86-64
// only; elsewhere, and in the module built without it, the declaration is
// null and the plain route does all the work.
#ifndef MODULES_UCS_4LE_BIG5_HKSCS2004_FAST_PATH_H
#define MODULES_UCS_4LE_BIG5_HKSCS2004_FAST_PATH_H

#include "generic_iconv/generic_iconv.h"

#include <cstddef>

__attribute__((weak)) void ucs4le_to_big5hk_fast_path(generic_iconv_state *st, char **inbuf,
                                                      size_t *inbytesleft, char **outbuf,
                                                      size_t *outbytesleft);

#endif
