// TEST-DBCS into TEST-ASCII with composition on input.
#include "generic_iconv/iconv_common_impl.h"
#include "tests/engine/test_compositions.h"

extern const icv_pairing icv_module_pairing = {&test_dbcs_desc, &test_ascii_desc,
                                               compose_test_sequences_on_input};

extern "C" void *_icv_open(const char *) {
    return icv_open_pair(icv_module_pairing);
}
