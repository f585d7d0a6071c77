// Hex restoration: turning the text of a hex replacement back into bytes.
//
// A hex sequence is six source characters: a four-character prefix ("IL--"
// or "NI--", as the source descriptor gives them, each enabled by its own
// flag) and two hexadecimal digits. The loop looks ahead for one before every
// character; a whole sequence writes the byte it spells straight into the
// output. A sequence may be split across calls: the incs read so far are
// held in hex_buf, and written as ordinary characters once the next call or
// a flush shows that they are no sequence after all.
#include "generic_iconv/generic_iconv_internal.h"

#include <cassert>
#include <cstring>

namespace {

constexpr size_t PREFIX_LEN = 4;
constexpr size_t SEQUENCE_LEN = PREFIX_LEN + 2;
static_assert(SEQUENCE_LEN == sizeof(generic_iconv_state::hex_buf) / sizeof(inc));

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

// Whether c, at `position` of a sequence that starts with `first`, keeps it
// a possible sequence.
bool continues_sequence(const generic_iconv_state *st, inc first, size_t position, inc c) {
    const uint32_t *prefix = prefix_opened_by(st, position == 0 ? c : first);
    if (prefix == nullptr)
        return false;
    if (position < PREFIX_LEN)
        return c == prefix[position];
    return st->from_enc->hex_to_int(c) != -1;
}

// The byte that the two digits of a complete sequence spell.
unsigned char toDecml(const generic_iconv_state *st, inc high, inc low) {
    const int i0 = st->from_enc->hex_to_int(high);
    const int i1 = st->from_enc->hex_to_int(low);
    assert(i0 != -1 && i1 != -1);
    return static_cast<unsigned char>(i0 * 16 + i1);
}

// There is room: the loop begins a character only with room left, and
// nothing has been written for this one yet.
void write_restored_byte(generic_iconv_state *st, unsigned char byte, char **outbuf,
                         size_t *outbytesleft) {
    **outbuf = static_cast<char>(byte);
    *outbuf += 1;
    *outbytesleft -= 1;
    st->hex_restored = 1;
}

} // namespace

bool opens_hex_sequence(const generic_iconv_state *st, inc c) {
    return prefix_opened_by(st, c) != nullptr;
}

// The look-ahead works on a copy of the held incs and of the input
// position, and commits to the handle only once it has decided.
hex_step restore_hex_sequence(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                              char **outbuf, size_t *outbytesleft) {
    const size_t held = st->hex_len;
    inc sequence[SEQUENCE_LEN];
    memcpy(sequence, st->hex_buf, held * sizeof(inc));
    size_t len = held;
    auto *src = reinterpret_cast<const unsigned char *>(*inbuf);
    size_t src_len = *inbytesleft;
    while (len < SEQUENCE_LEN && src_len != 0) {
        inc c = NO_CHARACTER_INC;
        const int ret_len = read_source_char(st, src, src_len, &c);
        if (st->_errno != 0 || ret_len == 0 || !continues_sequence(st, sequence[0], len, c)) {
            // The ordinary read that follows meets the same bytes afresh.
            if (st->from_enc->restore_udata != nullptr)
                st->from_enc->restore_udata(st->from_enc_udata);
            st->_errno = 0;
            return {hex_outcome::refuted, held};
        }
        sequence[len++] = c;
        src += ret_len;
        src_len -= static_cast<size_t>(ret_len);
    }
    if (len == SEQUENCE_LEN) {
        write_restored_byte(st, toDecml(st, sequence[4], sequence[5]), outbuf, outbytesleft);
        st->hex_len = 0;
    } else {
        memcpy(st->hex_buf, sequence, len * sizeof(inc));
        st->hex_len = len;
    }
    *inbuf = reinterpret_cast<char *>(const_cast<unsigned char *>(src));
    *inbytesleft = src_len;
    return {len == SEQUENCE_LEN ? hex_outcome::restored : hex_outcome::input_ended, 0};
}
