// The module converting BIG5-HKSCS:2004 into UTF-32.
#include "encodings/BIG5-HKSCS2004.h"
#include "encodings/UTF-32.h"
#include "generic_iconv/iconv_common_impl.h"

// Source descriptor first, then target; _icv_open ignores its argument and always opens this one
// constant pairing.
extern const icv_pairing icv_module_pairing = {&big5hk_desc, &utf32_desc, nullptr};

extern "C" void *_icv_open(const char *) {
    return icv_open_pair(icv_module_pairing);
}
