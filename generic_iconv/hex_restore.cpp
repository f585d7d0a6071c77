// Hex restoration: turning the text of a hex replacement back into bytes.
//
// A hex sequence is six source characters: a four-character prefix ("IL--"
// or "NI--", as the source descriptor gives them, each enabled by its own
// flag) and two hexadecimal digits. The loop looks ahead for one before every
// character; a whole sequence writes the byte it spells straight into the
// output. A sequence may be split across calls: the incs read so far are
// held in hex_buf, and written as ordinary characters once the next call or
// a flush shows that they are no sequence after all.
#include "generic_iconv/engine_internal.h"

#include <cassert>
#include <cstring>

namespace {

constexpr size_t PREFIX_LEN = 4;
constexpr size_t SEQUENCE_LEN = PREFIX_LEN + 2;

// The prefix the sequence's first inc opens, or nullptr. The illegal prefix
// wins where both would match.
const uint32_t *prefix_opened_by(const generic_iconv_state *st, inc first) {
    const encoding_desc *from = st->from_enc;
    const uint32_t *prefix = nullptr;
    if ((st->conv_flags & FLAG_NON_ID_FROM_HEX) && first == from->non_id_prefix[0])
        prefix = from->non_id_prefix;
    if ((st->conv_flags & FLAG_ILLEGAL_FROM_HEX) && first == from->illegal_prefix[0])
        prefix = from->illegal_prefix;
    return prefix;
}

bool continues_sequence(const generic_iconv_state *st, const uint32_t *prefix, size_t position,
                        inc c) {
    if (position < PREFIX_LEN)
        return c == prefix[position];
    return st->from_enc->hex_to_int(c) != -1;
}

} // namespace

hex_scan scan_hex_sequence(generic_iconv_state *st, const unsigned char *src, size_t src_len) {
    while (st->hex_len < SEQUENCE_LEN && src_len != 0) {
        inc c = NO_CHARACTER_INC;
        int ret_len = read_source_char(st, src, src_len, &c);
        if (st->_errno != 0 || ret_len == 0)
            return {hex_lookahead::no_sequence, src, src_len};
        const uint32_t *prefix = prefix_opened_by(st, st->hex_len != 0 ? st->hex_buf[0] : c);
        if (prefix == nullptr || !continues_sequence(st, prefix, st->hex_len, c))
            return {hex_lookahead::no_sequence, src, src_len};
        st->hex_buf[st->hex_len++] = c;
        src += ret_len;
        src_len -= static_cast<size_t>(ret_len);
    }
    if (st->hex_len == SEQUENCE_LEN)
        return {hex_lookahead::complete, src, src_len};
    return {hex_lookahead::input_ended, src, src_len};
}

unsigned char toDecml(const generic_iconv_state *st, inc high, inc low) {
    int i0 = st->from_enc->hex_to_int(high);
    int i1 = st->from_enc->hex_to_int(low);
    assert(i0 != -1 && i1 != -1);
    return static_cast<unsigned char>(i0 * 16 + i1);
}

bool output_held_hex_incs(generic_iconv_state *st, size_t held, char **outbuf,
                          size_t *outbytesleft) {
    inc converted[RUN_CAPACITY];
    const size_t n = pending_to_target_incs(st, st->hex_buf, held, converted);
    const int pending_error = st->_errno;
    st->_errno = 0;
    output_incs(st, converted, n, outbuf, outbytesleft);
    if (st->_errno != 0)
        return false;
    st->_errno = pending_error;
    st->hex_len = 0;
    return true;
}

void output_with_held_hex_incs(generic_iconv_state *st, size_t held, const inc *incs, size_t n,
                               char **outbuf, size_t *outbytesleft) {
    if (held == 0) {
        output_incs(st, incs, n, outbuf, outbytesleft);
        return;
    }
    inc unit[2 * RUN_CAPACITY];
    const size_t n_held = pending_to_target_incs(st, st->hex_buf, held, unit);
    memcpy(unit + n_held, incs, n * sizeof(inc));
    output_incs(st, unit, n_held + n, outbuf, outbytesleft);
    if (st->_errno == 0)
        st->hex_len = 0;
}
