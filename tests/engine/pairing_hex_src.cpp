// TEST-DBCS into TEST-ASCII whose handles start with the hex_src_bytes
// DE AD BE in use: until the engine has written a character, a hex
// replacement spells those bytes instead of the input's.
#include "generic_iconv/iconv_common_impl.h"
#include "tests/engine/test_encodings.h"

namespace {

constexpr unsigned char SPELLED[] = {0xDE, 0xAD, 0xBE};

void spell_saved_bytes(generic_iconv_state *st) {
    for (size_t i = 0; i < sizeof(SPELLED); ++i)
        st->hex_src_bytes[i] = SPELLED[i];
    st->hex_src_len = sizeof(SPELLED);
}

} // namespace

extern const icv_pairing icv_module_pairing = {&test_dbcs_desc, &test_ascii_desc,
                                               spell_saved_bytes};

extern "C" void *_icv_open(const char *) {
    return icv_open_pair(icv_module_pairing);
}
