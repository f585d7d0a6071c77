// TEST-DBCS into UCS-4LE with composition on input: the items of the
// TEST-ASCII composition pairing, into a target whose characters take four
// bytes, so that a key's run can find too little room.
#include "encodings/UCS-4.h"
#include "generic_iconv/iconv_common_impl.h"
#include "tests/engine/test_encodings.h"

#include <iterator>

namespace {

constexpr compose_item COMPOSITIONS[] = {
    {{'P', 'Q', 'S'}, 3, composed_key('1')}, {{'P', 'Q'}, 2, composed_key('2')},
    {{'Q', 'T'}, 2, composed_key('3')},      {{'R', 'S'}, 2, composed_key('4')},
    {{'U', 'V'}, 2, composed_key('k')},      {{'U', 0xA441}, 2, composed_key('m')},
};

void compose_on_input(generic_iconv_state *st) {
    st->compose_dir = 0;
    st->compose_tab = COMPOSITIONS;
    st->compose_tab_len = std::size(COMPOSITIONS);
}

} // namespace

extern "C" void *_icv_open(const char *) {
    return icv_open_pair(&test_dbcs_desc, &ucs4le_desc, compose_on_input);
}
