// The module converting UCS-4LE into BIG5-HKSCS:2004, with the full reverse
// table, reading each letter-and-mark sequence of the four codes that stand
// for one as that code.
#include "encodings/BIG5-HKSCS2004.h"
#include "encodings/UCS-4.h"
#include "encodings/big5hk_compositions.h"
#include "generic_iconv/fast_path.h"
#include "generic_iconv/iconv_common_impl.h"
#include "modules/UCS-4LE_to_BIG5-HKSCS2004_fast_path.h"

extern const fast_path generic_iconv_fast_paths[] = {
    {&ucs4le_desc, &big5hk_desc, ucs4le_to_big5hk_fast_path, big5hk_compositions, 4},
    {nullptr, nullptr, nullptr, nullptr},
};

extern const icv_pairing icv_module_pairing = {&ucs4le_desc, &big5hk_desc,
                                               compose_big5hk_sequences};

extern "C" void *_icv_open(const char *) {
    return icv_open_pair(icv_module_pairing);
}
