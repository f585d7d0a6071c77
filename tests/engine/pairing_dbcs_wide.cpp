// TEST-DBCS into TEST-WIDE: a target that cannot represent the two-byte
// characters, for the policies of non-identical input and transliteration.
#include "generic_iconv/iconv_common_impl.h"
#include "tests/engine/test_encodings.h"

extern const icv_pairing icv_module_pairing = {&test_dbcs_desc, &test_wide_desc, nullptr};

extern "C" void *_icv_open(const char *) {
    return icv_open_pair(icv_module_pairing);
}
