// Hex restoration: turning the text of a hex replacement back into bytes.
//
// A hex sequence is six source characters: a four-character prefix ("IL--"
// or "NI--", as the source descriptor gives them, each enabled by its own
// flag) and two hexadecimal digits. The loop looks ahead for one before every
// character; a whole sequence writes the byte it spells straight into the
// output. A sequence may be split across calls: the incs read so far are
// held in hex_buf, and the look-ahead goes on from them when the next call
// brings more input. They stand at the front of the input as if their bytes
// had not been consumed yet, so the output never depends on where the input
// is split: a refuted look-ahead gives up only the first of them, and the
// next one is looked ahead from as any character is.
#include "generic_iconv/generic_iconv_internal.h"

#include <cassert>
#include <cerrno>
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

// Whether the held incs still begin a sequence: once the first of them is
// given up, the rest may not.
bool held_incs_continue(const generic_iconv_state *st, const inc *held, size_t held_len) {
    for (size_t position = 0; position < held_len; ++position) {
        if (!continues_sequence(st, held[0], position, held[position]))
            return false;
    }
    return true;
}

// The look-ahead read up to a character cut off by the end of the input:
// the characters before it are now consumed, so the source's checkpoint
// moves past them, as if the look-ahead had stopped there. The reads are
// made again from the old checkpoint, since the read of the cut-off
// character may have changed the source's record too.
void checkpoint_before_cut_off(generic_iconv_state *st, const unsigned char *from,
                               const unsigned char *cut_off) {
    const encoding_desc *enc = st->from_enc;
    if (enc->restore_udata == nullptr)
        return;
    enc->restore_udata(st->from_enc_udata);
    st->_errno = 0;
    while (from < cut_off) {
        inc c = NO_CHARACTER_INC;
        from += read_source_char(st, from, static_cast<size_t>(cut_off - from), &c);
    }
    if (enc->save_udata != nullptr)
        enc->save_udata(st->from_enc_udata);
    st->_errno = EINVAL;
}

} // namespace

// The look-ahead works on a copy of the held incs and of the input
// position, and commits to the handle only once it has decided.
hex_outcome restore_hex_sequence(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                                 char **outbuf, size_t *outbytesleft) {
    const size_t held = st->hex_len;
    if (!held_incs_continue(st, st->hex_buf, held))
        return hex_outcome::refuted;
    inc sequence[SEQUENCE_LEN];
    memcpy(sequence, st->hex_buf, held * sizeof(inc));
    size_t len = held;
    const auto *start = reinterpret_cast<const unsigned char *>(*inbuf);
    const unsigned char *src = start;
    size_t src_len = *inbytesleft;
    hex_outcome outcome = hex_outcome::input_ended;
    while (len < SEQUENCE_LEN && src_len != 0) {
        inc c = NO_CHARACTER_INC;
        const int ret_len = read_source_char(st, src, src_len, &c);
        // A character cut off by the end of the input may still continue
        // the sequence once the next call brings its other bytes; a string
        // has no next call.
        if (st->_errno == EINVAL && len != 0 && !st->via_iconvstr) {
            checkpoint_before_cut_off(st, start, src);
            outcome = hex_outcome::cut_off;
            break;
        }
        if (st->_errno != 0 || ret_len == 0 || !continues_sequence(st, sequence[0], len, c)) {
            // The ordinary read that follows meets the same bytes afresh.
            if (st->from_enc->restore_udata != nullptr)
                st->from_enc->restore_udata(st->from_enc_udata);
            st->_errno = 0;
            return hex_outcome::refuted;
        }
        sequence[len++] = c;
        src += ret_len;
        src_len -= static_cast<size_t>(ret_len);
    }
    if (len == SEQUENCE_LEN) {
        write_restored_byte(st, toDecml(st, sequence[4], sequence[5]), outbuf, outbytesleft);
        st->hex_len = 0;
        outcome = hex_outcome::restored;
    } else {
        memcpy(st->hex_buf, sequence, len * sizeof(inc));
        st->hex_len = len;
    }
    *inbuf = reinterpret_cast<char *>(const_cast<unsigned char *>(src));
    *inbytesleft = src_len;
    return outcome;
}
