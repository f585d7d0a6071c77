// The full reverse table and its dense index, in one translation unit: the
// generated table's entries are constant expressions only where they are
// defined, so the index is built here from the table itself. A module links
// this in place of unicode_big5hk_tab_full.cpp alone.
#include "encodings/unicode_big5hk_tab_full.cpp"

#include "encodings/big5hk_reverse_dense_index.h"

static_assert(fits_reverse_dense_index(unicode_big5hk_tab, unicode_big5hk_tab_len));

extern constexpr big5hk_reverse_index big5hk_reverse_dense_index =
    make_big5hk_reverse_dense_index(unicode_big5hk_tab, unicode_big5hk_tab_len);
