// The bulk route of BIG5-HKSCS:2004 into UTF-16LE. It is built for x86-64
// only; elsewhere, and in the module built without it, the declaration is
// null and the plain route does all the work.
#ifndef MODULES_BIG5_HKSCS2004_UTF_16LE_FAST_PATH_H
#define MODULES_BIG5_HKSCS2004_UTF_16LE_FAST_PATH_H

#include "generic_iconv/generic_iconv.h"

#include <cstddef>

__attribute__((weak)) void big5hk_to_utf16le_fast_path(generic_iconv_state *st, char **inbuf,
                                                       size_t *inbytesleft, char **outbuf,
                                                       size_t *outbytesleft);

#endif
