// TEST-DBCS into UCS-4LE with the same composition on input, into a target
// whose characters take four bytes, so that a key's run can find too little
// room.
#include "encodings/UCS-4.h"
#include "generic_iconv/iconv_common_impl.h"
#include "tests/engine/test_compositions.h"

extern const icv_pairing icv_module_pairing = {&test_dbcs_desc, &ucs4le_desc,
                                               compose_test_sequences_on_input};

extern "C" void *_icv_open(const char *) {
    return icv_open_pair(icv_module_pairing);
}
