// The module converting BIG5-HKSCS:2004 into UCS-4LE.
#include "encodings/BIG5-HKSCS2004.h"
#include "encodings/UCS-4.h"
#include "generic_iconv/iconv_common_impl.h"

extern "C" void *_icv_open(const char *) {
    return icv_open_pair(&big5hk_desc, &ucs4le_desc, nullptr);
}
