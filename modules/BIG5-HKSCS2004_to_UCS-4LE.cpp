// The module converting BIG5-HKSCS:2004 into UCS-4LE.
#include "encodings/BIG5-HKSCS2004.h"
#include "encodings/UCS-4.h"
#include "generic_iconv/fast_path.h"
#include "generic_iconv/iconv_common_impl.h"
#include "modules/BIG5-HKSCS2004_to_UCS-4LE_fast_path.h"

// Ties the source and target descriptors to the bulk route that serves them; the table carries no
// count, so an all-null row marks its end.
extern const fast_path generic_iconv_fast_paths[] = {
    {&big5hk_desc, &ucs4le_desc, big5hk_to_ucs4le_fast_path, nullptr, 1},
    {nullptr, nullptr, nullptr, nullptr},
};

extern const icv_pairing icv_module_pairing = {&big5hk_desc, &ucs4le_desc, nullptr};

// The argument is unnamed and ignored, since the pairing is fixed.
extern "C" void *_icv_open(const char *) {
    return icv_open_pair(icv_module_pairing);
}
