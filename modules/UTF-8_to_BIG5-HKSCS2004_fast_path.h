// The bulk route of UTF-8 into BIG5-HKSCS:2004. It is built for x86-64
// only; elsewhere, and in the module built without it, the declaration is
// null and the plain route does all the work.
#ifndef MODULES_UTF_8_BIG5_HKSCS2004_FAST_PATH_H
#define MODULES_UTF_8_BIG5_HKSCS2004_FAST_PATH_H

#include "generic_iconv/generic_iconv.h"

#include <cstddef>

__attribute__((weak)) void utf8_to_big5hk_fast_path(generic_iconv_state *st, char **inbuf,
                                                    size_t *inbytesleft, char **outbuf,
                                                    size_t *outbytesleft);

#endif
