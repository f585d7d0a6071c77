// Composition: a sequence of up to four characters that stands for one
// character on the other side. On input, matching reads ahead and replaces
// a sequence of source incs that an item of the table holds by the item's
// key; on output, a composed key in a run is written as the item's target
// incs. The table is searched front to back and the first item that fits
// decides.
#include "generic_iconv/engine_internal.h"

#include <cassert>
#include <cstring>

namespace {

// The first item whose sequence starts with the buf_len incs of buf.
const compose_item *find_item_starting_with(const generic_iconv_state *st, const inc *buf,
                                            size_t buf_len) {
    for (size_t i = 0; i < st->compose_tab_len; ++i) {
        const compose_item &item = st->compose_tab[i];
        if (item.count >= buf_len && memcmp(item.incs, buf, buf_len * sizeof(inc)) == 0)
            return &item;
    }
    return nullptr;
}

bool read_failed(const generic_iconv_state *st, inc c) {
    return st->_errno != 0 || c == NO_CHARACTER_INC;
}

} // namespace

int compose_match(generic_iconv_state *st, const unsigned char *src, size_t src_len, inc *inc,
                  int *ret_len) {
    ::inc first = NO_CHARACTER_INC;
    const int first_len = read_source_char(st, src, src_len, &first);
    *inc = first;
    *ret_len = first_len;
    if (read_failed(st, first))
        return 0;

    const unsigned char *next = src + first_len;
    size_t left = src_len - static_cast<size_t>(first_len);
    ::inc c = first;
    for (;;) {
        st->compose_buf[st->compose_len++] = c;
        size_t buf_len = st->compose_len;
        size_t comp_len = st->compose_tab_len;
        assert(buf_len && comp_len && inc);
        const compose_item *item = find_item_starting_with(st, st->compose_buf, buf_len);
        if (item == nullptr) {
            // The characters read after the first are read again by the next
            // step.
            st->compose_len = 0;
            return -1;
        }
        if (item->count == buf_len) {
            st->compose_len = 0;
            *inc = item->key;
            *ret_len = static_cast<int>(src_len - left);
            return 1;
        }
        if (left == 0) {
            // The input ended inside a sequence: its incs wait in
            // compose_buf for the next call or the flush, and the source
            // checkpoint moves past them.
            if (st->from_enc->save_udata != nullptr)
                st->from_enc->save_udata(st->from_enc_udata);
            *inc = NO_CHARACTER_INC;
            *ret_len = static_cast<int>(src_len);
            return 0;
        }
        c = NO_CHARACTER_INC;
        const int len = read_source_char(st, next, left, &c);
        if (read_failed(st, c)) {
            // The failing character becomes the first of the next step.
            st->compose_len = 0;
            st->_errno = 0;
            return 0;
        }
        next += len;
        left -= static_cast<size_t>(len);
    }
}

size_t expand_composed_key(const generic_iconv_state *st, inc key, inc expansion[4]) {
    for (size_t i = 0; i < st->compose_tab_len; ++i) {
        const compose_item &item = st->compose_tab[i];
        if (item.key == key) {
            size_t n = item.count < 4 ? static_cast<size_t>(item.count) : 4;
            memcpy(expansion, item.incs, n * sizeof(inc));
            return n;
        }
    }
    return 0;
}
