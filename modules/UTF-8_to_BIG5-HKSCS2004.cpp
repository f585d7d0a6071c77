// The module converting UTF-8 into BIG5-HKSCS:2004, with the full reverse
// table, reading each letter-and-mark sequence of the four codes that stand
// for one as that code.
#include "encodings/BIG5-HKSCS2004.h"
#include "encodings/UTF-8.h"
#include "encodings/big5hk_compositions.h"
#include "generic_iconv/fast_path.h"
#include "generic_iconv/iconv_common_impl.h"
#include "modules/UTF-8_to_BIG5-HKSCS2004_fast_path.h"

extern const fast_path generic_iconv_fast_paths[] = {
    {&utf8_desc, &big5hk_desc, utf8_to_big5hk_fast_path, big5hk_compositions, 1},
    {nullptr, nullptr, nullptr, nullptr},
};

extern const icv_pairing icv_module_pairing = {&utf8_desc, &big5hk_desc, compose_big5hk_sequences};

extern "C" void *_icv_open(const char *) {
    return icv_open_pair(icv_module_pairing);
}
