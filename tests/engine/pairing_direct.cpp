// TEST-DBCS into TEST-ASCII through a direct_conv hook instead of UCS-4.
#include "generic_iconv/iconv_common_impl.h"
#include "tests/engine/test_encodings.h"

namespace {

constexpr inc HOOK_ILLEGAL = '#';

// Swaps the case of letters, which the route through UCS-4 never does, so
// the output shows which route a character took.
int swap_case(inc *dst, inc src) {
    if (src == HOOK_ILLEGAL)
        return -1;
    if (src >= 0x80)
        return 0;
    const bool letter = (src | 0x20) >= 'a' && (src | 0x20) <= 'z';
    *dst = letter ? src ^ 0x20 : src;
    return 1;
}

void convert_directly(generic_iconv_state *st) {
    st->direct_conv = swap_case;
}

} // namespace

extern const icv_pairing icv_module_pairing = {&test_dbcs_desc, &test_ascii_desc, convert_directly};

extern "C" void *_icv_open(const char *) {
    return icv_open_pair(icv_module_pairing);
}
