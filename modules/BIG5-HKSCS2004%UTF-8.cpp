// The module converting BIG5-HKSCS:2004 into UTF-8.
#include "encodings/BIG5-HKSCS2004.h"
#include "encodings/UTF-8.h"
#include "generic_iconv/iconv_common_impl.h"

extern "C" void *_icv_open(const char *) {
    // No setup runs, so fields beyond the descriptors stay zero until the engine opens the record.
    return icv_open_pair(&big5hk_desc, &utf8_desc, nullptr);
}
