// UTF-32. The inc is the code point. The first code unit after a reset
// gives the byte order when it is a mark (FF FE 00 00 or 00 00 FE FF), and
// then stands for no character; otherwise the input is read little-endian,
// as the C library's iconv and Python read this form without a mark,
// although Unicode's default is big-endian. A U+FEFF after the first unit is
// a character, ZERO WIDTH NO-BREAK SPACE, as there. The writer writes
// little-endian, with one mark before the first character after a reset as
// the C library does, and so nothing at all for empty output. Surrogates,
// illegal sequences and cut-off input as for every UTF-16 and UTF-32 form
// (encodings/unicode_forms.h).
#include "encodings/UTF-32.h"

#include "encodings/encoding_common.h"
#include "encodings/ucs_common.h"
#include "encodings/unicode_forms.h"

#include <cassert>

namespace {

using namespace unicode_forms;

int read_utf32_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                    inc *out) {
    assert(st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0);
    if (!reader_order_set(st)) {
        if (inbytesleft < UTF32_UNIT_BYTES) {
            st->_errno = EINVAL;
            return 0;
        }
        if (take_order_from_input(st, inbuf, UTF32_UNIT_BYTES))
            return UTF32_UNIT_BYTES;
    }
    return read_utf32(st, inbuf, inbytesleft, reads_little_endian(st), out);
}

int output_utf32_char(generic_iconv_state *st, inc c, unsigned char *out, size_t room_bytes) {
    const bool with_mark = mark_pending(st);
    const int written =
        write_units(st, utf32_units(c), UTF32_UNIT_BYTES, true, with_mark, out, room_bytes);
    if (written > 0 && with_mark)
        mark_written(st);
    return written;
}

} // namespace

constexpr encoding_desc utf32_desc = {
    .non_id_chars = GENERIC_UCS4_NON_ID_CHARS,
    .non_id_chars_len = sizeof(GENERIC_UCS4_NON_ID_CHARS),
    .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .non_id_prefix_len = sizeof(GENERIC_NON_ID_UCS4_REPLACE_PREFIX),
    .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .illegal_prefix_len = sizeof(GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX),
    .hex_to_int = ascii_hex_to_int,
    .init_udata = init_marked_order_udata,
    .save_udata = save_marked_order_udata,
    .restore_udata = restore_marked_order_udata,
    .read_char = read_utf32_char,
    .read_wchar = nullptr,
    .output_char = output_utf32_char,
    .output_wchar = nullptr,
    .output_reset = nullptr,
    .inc_to_ucs4 = dummy_inc_to_ucs4,
    .ucs4_to_inc = ucs4_to_scalar_incs,
};
