// TEST-DBCS into a TEST-ASCII whose replacement is the two characters "?!".
#include "generic_iconv/iconv_common_impl.h"
#include "tests/engine/test_encodings.h"

extern const icv_pairing icv_module_pairing = {&test_dbcs_desc, &test_ascii_two_marks_desc,
                                               nullptr};

extern "C" void *_icv_open(const char *) {
    return icv_open_pair(icv_module_pairing);
}
