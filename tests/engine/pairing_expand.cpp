// TEST-DBCS into TEST-ASCII with expansion of composed keys on output: the
// private-use character U+E001 (the bytes E0 01) is written as X Y Z. The
// target's replacement holds the key of U+E0FF, which no item expands.
#include "generic_iconv/iconv_common_impl.h"
#include "tests/engine/test_encodings.h"

#include <iterator>

namespace {

constexpr compose_item EXPANSIONS[] = {
    {{'X', 'Y', 'Z'}, 3, private_use_key(1)},
};

void expand_on_output(generic_iconv_state *st) {
    st->compose_dir = 1;
    st->compose_tab = EXPANSIONS;
    st->compose_tab_len = std::size(EXPANSIONS);
}

} // namespace

extern const icv_pairing icv_module_pairing = {&test_dbcs_desc, &test_ascii_keyed_mark_desc,
                                               expand_on_output};

extern "C" void *_icv_open(const char *) {
    return icv_open_pair(icv_module_pairing);
}
