// The module converting UTF-32 into BIG5-HKSCS:2004, with the full reverse
// table, reading each letter-and-mark sequence of the four codes that stand
// for one as that code.
#include "encodings/BIG5-HKSCS2004.h"
#include "encodings/UTF-32.h"
#include "encodings/big5hk_compositions.h"
#include "generic_iconv/iconv_common_impl.h"

extern const icv_pairing icv_module_pairing = {&utf32_desc, &big5hk_desc, compose_big5hk_sequences};

extern "C" void *_icv_open(const char *) {
    return icv_open_pair(icv_module_pairing);
}
