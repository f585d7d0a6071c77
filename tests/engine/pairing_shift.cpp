// TEST-SHIFT into TEST-SHIFT: a same-encoding pair of a stateful encoding.
#include "generic_iconv/iconv_common_impl.h"
#include "tests/engine/test_encodings.h"

extern const icv_pairing icv_module_pairing = {&test_shift_desc, &test_shift_desc, nullptr};

extern "C" void *_icv_open(const char *) {
    return icv_open_pair(icv_module_pairing);
}
