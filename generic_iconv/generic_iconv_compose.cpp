// Composition on input: a sequence of up to four source characters that an
// item of the composition table holds is read as the item's key, which the
// loop then converts like any inc. The table is searched front to back and
// the first item that fits decides. (Composition on output, the expansion
// of a key into its target incs, is part of writing a run.)
//
// When the input ends inside a possible sequence, or in the middle of a
// character that may continue one, its incs are carried in compose_buf into
// the next call, whose first step goes on matching as if
// the input had not been cut: the carried incs stand at the front of what
// the step reads. Carried incs that turn out to be no sequence come out one
// at a time as ordinary characters of no input bytes (the next step matches
// afresh from the one after), exactly as one call would have read them.
#include "generic_iconv/generic_iconv_internal.h"

#include <cassert>
#include <cerrno>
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

// The step's result is the first inc of the sequence alone. A carried one
// covers no input of this call, and the carried incs after it stay carried;
// one read by this call covers its own bytes.
void first_inc_alone(const inc *sequence, size_t carried_len, int first_len, compose_step *step) {
    step->result = sequence[0];
    if (carried_len == 0) {
        step->ret_len = first_len;
        step->carried_len = 0;
        return;
    }
    step->ret_len = 0;
    step->carried_len = carried_len - 1;
    memcpy(step->carried, sequence + 1, step->carried_len * sizeof(inc));
}

// The input ended inside a sequence: its incs wait for the next call or
// the flush, the bytes read consumed, and the source checkpoint moves past
// them.
void carry_all(generic_iconv_state *st, const inc *sequence, size_t buf_len, int read_bytes,
               compose_step *step) {
    if (st->from_enc->save_udata != nullptr)
        st->from_enc->save_udata(st->from_enc_udata);
    step->result = NO_CHARACTER_INC;
    step->ret_len = read_bytes;
    step->carried_len = buf_len;
    memcpy(step->carried, sequence, buf_len * sizeof(inc));
}

} // namespace

void compose_match(generic_iconv_state *st, const unsigned char *src, size_t src_len,
                   compose_step *step) {
    const size_t carried_len = st->compose_len;
    ::inc sequence[4];
    memcpy(sequence, st->compose_buf, carried_len * sizeof(sequence[0]));
    size_t buf_len = carried_len;
    const unsigned char *next = src;
    size_t left = src_len;
    int first_len = 0;
    // Where the sequence is read into; the check below names it by this.
    const ::inc *const inc = sequence;
    step->carried_len = carried_len;
    memcpy(step->carried, sequence, carried_len * sizeof(sequence[0]));

    for (;;) {
        ::inc c = NO_CHARACTER_INC;
        const int len = read_source_char(st, next, left, &c);
        if (read_failed(st, c)) {
            // Outside string mode a character cut off by the end of the input
            // may still complete the sequence once the caller passes the
            // rest: what was read waits, like a sequence the input ends in.
            const bool cut_off = st->_errno == EINVAL && !st->via_iconvstr;
            if (buf_len == 0 || (cut_off && buf_len == carried_len)) {
                // The reader's outcome is the step's: an error, or a
                // character of no inc.
                step->result = c;
                step->ret_len = len;
                return;
            }
            st->_errno = 0;
            if (cut_off) {
                carry_all(st, sequence, buf_len, static_cast<int>(src_len - left), step);
                return;
            }
            // The failing character is read again by a later step.
            first_inc_alone(sequence, carried_len, first_len, step);
            return;
        }
        if (buf_len == 0)
            first_len = len;
        next += len;
        left -= static_cast<size_t>(len);
        sequence[buf_len++] = c;
        const size_t comp_len = st->compose_tab_len;
        assert(buf_len && comp_len && inc);
        const compose_item *item = find_item_starting_with(st, sequence, buf_len);
        if (item == nullptr) {
            // The characters read after the first are read again by the
            // next step.
            first_inc_alone(sequence, carried_len, first_len, step);
            return;
        }
        if (item->count == buf_len) {
            step->result = item->key;
            step->ret_len = static_cast<int>(src_len - left);
            step->carried_len = 0;
            return;
        }
        if (left == 0) {
            carry_all(st, sequence, buf_len, static_cast<int>(src_len), step);
            return;
        }
    }
}
