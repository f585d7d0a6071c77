// TEST-DBCS into UCS-4LE through a direct_conv hook that calls the block
// U+A400-U+A4FF unrepresentable, which UCS-4 itself never does: the only
// way non-identical input, and so transliteration, reaches a UCS-4 target.
#include "encodings/UCS-4.h"
#include "generic_iconv/iconv_common_impl.h"
#include "tests/engine/test_encodings.h"

namespace {

int to_ucs4_but_block_a4(inc *dst, inc src) {
    if ((src & 0xFF00) == 0xA400)
        return 0;
    *dst = src;
    return 1;
}

void convert_directly(generic_iconv_state *st) {
    st->direct_conv = to_ucs4_but_block_a4;
}

} // namespace

extern const icv_pairing icv_module_pairing = {&test_dbcs_desc, &ucs4le_desc, convert_directly};

extern "C" void *_icv_open(const char *) {
    return icv_open_pair(icv_module_pairing);
}
