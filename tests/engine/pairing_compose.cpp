// TEST-DBCS into TEST-ASCII with composition on input. P Q S is listed
// before P Q, so the longer item is the one that the prefix P Q matches.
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
    return icv_open_pair(&test_dbcs_desc, &test_ascii_desc, compose_on_input);
}
