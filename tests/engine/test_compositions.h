// The composition table that the composing test pairings share. P Q S is
// listed before P Q, so the longer item is the one that the prefix P Q
// matches; U A4 41 has a two-byte character that the end of an input can
// cut.
#ifndef TESTS_ENGINE_TEST_COMPOSITIONS_H
#define TESTS_ENGINE_TEST_COMPOSITIONS_H

#include "tests/engine/test_encodings.h"

#include <iterator>

inline constexpr compose_item TEST_COMPOSITIONS[] = {
    {{'P', 'Q', 'S'}, 3, composed_key('1')}, {{'P', 'Q'}, 2, composed_key('2')},
    {{'Q', 'T'}, 2, composed_key('3')},      {{'R', 'S'}, 2, composed_key('4')},
    {{'U', 'V'}, 2, composed_key('k')},      {{'U', 0xA441}, 2, composed_key('m')},
};

inline void compose_test_sequences_on_input(generic_iconv_state *st) {
    st->compose_dir = 0;
    st->compose_tab = TEST_COMPOSITIONS;
    st->compose_tab_len = std::size(TEST_COMPOSITIONS);
}

#endif
