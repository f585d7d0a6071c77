// The bulk route of BIG5-HKSCS:2004 into UTF-8, for x86-64. Runs of ASCII
// are copied a block at a time (32 bytes with AVX2, 16 with SSE2); other
// text is converted a window of sixty-four bytes at a time from the
// window's character starts, each character, ASCII or two-byte, looked up
// in a dense table of UTF-8 forms. It converts exactly the characters the
// plain route would convert with nothing for the policies to do, and leaves
// the rest to the plain route: illegal and unmapped codes, a lead byte at
// the end of the input, a character without room, a NUL in string mode, and
// any NUL among the characters of a window walked from its starts, whose
// test for a stop looks at the looked-up form alone. Outside string mode
// the ASCII blocks and the last bytes, which are converted a character at a
// time once the input or room left is too short for a window, convert a NUL
// as any ASCII byte.
#include "modules/BIG5-HKSCS2004%UTF-8_fast_path.h"
#include "encodings/big5hk_utf8_dense_index.h"
#include "modules/ascii_blocks.h"
#include "modules/big5hk_window_keys.h"
#include "modules/big5hk_windows.h"
#include "modules/fast_path_cursor.h"

#include <bit>
#include <cstring>

namespace {

using fast_path::cursor;

// No character's UTF-8 form is longer than twice its BIG5-HKSCS bytes, and
// a window's characters take at most sixty-five bytes.
constexpr ptrdiff_t WINDOW_OUTPUT_BYTES = 2 * (BIG5HK_WINDOW_BYTES + 1);
// Each form is stored as a whole word, up to three bytes past its end.
constexpr size_t WORD_BYTES = sizeof(uint32_t);

FAST_INLINE uint32_t packed_form(const unsigned char *at) {
    return big5hk_utf8_dense_index[big5hk_dense_slot(at[0], at[1])];
}

// A window's UTF-8 is gathered before it goes out: each form is stored as a
// whole word, and a word stored straight into the output would write past
// the last character into room the caller gave but this call does not fill.
// The count of gathered bytes is kept apart from the bytes, in a register:
// a member beside them would go back to memory after every store.
using window_output = unsigned char[WINDOW_OUTPUT_BYTES + WORD_BYTES - 1];

FAST_INLINE size_t append(window_output &w, size_t length, uint32_t packed) {
    memcpy(w + length, &packed, WORD_BYTES);
    return length + packed_utf8_length(packed);
}

FAST_INLINE void emit(cursor *c, const window_output &w, size_t length) {
    ascii_blocks::copy_gathered(c->out, w, length);
    c->out += length;
}

// Thirty-two two-byte characters, which need no test of their kind.
FAST_INLINE bool convert_two_byte_window(cursor *c) {
    window_output w;
    size_t length = 0;
#pragma GCC unroll 8
    for (ptrdiff_t k = 0; k < BIG5HK_WINDOW_BYTES; k += 2) {
        const uint32_t packed = packed_form(c->in + k);
        if (packed == 0) {
            emit(c, w, length);
            c->in += k;
            return false;
        }
        length = append(w, length, packed);
    }
    emit(c, w, length);
    c->in += BIG5HK_WINDOW_BYTES;
    return true;
}

// The UTF-8 form of every character of a window, ASCII or two-byte, is
// looked up by its key, so that the kind of a character is never a branch.
const uint32_t *const FORM_OF_KEY = big5hk_utf8_dense_index.data() + BIG5HK_DENSE_PAIR_SLOTS;

// The characters that start in a window, walked in order. A form 0 (a
// two-byte code without a value, or a NUL) stops the walk before its
// character; the plain route takes both.
FAST_INLINE bool convert_window_starts(cursor *c, uint64_t leads) {
    alignas(16) big5hk_window_keys keys;
    big5hk_find_keys_sse2(c->in, keys);
    window_output w;
    size_t length = 0;
    for (uint64_t starts = big5hk_window_starts(leads); starts != 0; starts &= starts - 1) {
        const auto at = std::countr_zero(starts);
        const uint32_t packed = FORM_OF_KEY[keys[at]];
        if (packed == 0) {
            emit(c, w, length);
            c->in += at;
            return false;
        }
        length = append(w, length, packed);
    }
    emit(c, w, length);
    c->in += big5hk_window_advance(leads);
    return true;
}

// Returns false at the first character for the plain route, and true when
// what is left of the input or room is too short for a window.
template <bool NUL_ENDS_INPUT>
FAST_INLINE bool convert_windows(cursor *c) {
    // A window's keys read the byte after it too, the trail of a lead at its
    // last byte: more than a window of input must be left.
    while (c->in_end - c->in > BIG5HK_WINDOW_BYTES) {
        const uint64_t high_bits = big5hk_window_high_bits(c->in);
        if ((high_bits & 0xFFFF) == 0 && ascii_blocks::copy_blocks<NUL_ENDS_INPUT>(c))
            continue;
        if (c->out_end - c->out < WINDOW_OUTPUT_BYTES)
            return true;
        const uint64_t leads = big5hk_window_leads(high_bits);
        const bool converted = leads == BIG5HK_EVEN_BYTES ? convert_two_byte_window(c)
                                                          : convert_window_starts(c, leads);
        if (!converted)
            return false;
    }
    return true;
}

// The last bytes of the input or room, each character with its bounds.
template <bool NUL_ENDS_INPUT>
FAST_INLINE void convert_tail(cursor *c) {
    while (c->in < c->in_end) {
        const unsigned char lead = c->in[0];
        if (lead < 0x80) {
            if ((NUL_ENDS_INPUT && lead == 0) || c->out == c->out_end)
                return;
            *c->out++ = lead;
            c->in += 1;
            continue;
        }
        if (c->in_end - c->in < 2)
            return;
        const uint32_t packed = packed_form(c->in);
        const size_t length = packed_utf8_length(packed);
        if (packed == 0 || static_cast<size_t>(c->out_end - c->out) < length)
            return;
        memcpy(c->out, &packed, length);
        c->out += length;
        c->in += 2;
    }
}

template <bool NUL_ENDS_INPUT>
FAST_INLINE void convert_characters(cursor *c) {
    if (convert_windows<NUL_ENDS_INPUT>(c))
        convert_tail<NUL_ENDS_INPUT>(c);
}

} // namespace

// Neither encoding's record changes as the plain route converts ordinary
// characters: BIG5-HKSCS keeps none, and the UTF-8 writer keeps none of its
// own (its record, checkpointed before every run, stays as the reset left
// it).
void big5hk_to_utf8_fast_path(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                              char **outbuf, size_t *outbytesleft) {
    cursor c = fast_path::cursor_of_call(inbuf, inbytesleft, outbuf, outbytesleft);
    if (st->via_iconvstr)
        convert_characters<true>(&c);
    else
        convert_characters<false>(&c);
    fast_path::give_back_to_call(c, inbuf, inbytesleft, outbuf, outbytesleft);
}
