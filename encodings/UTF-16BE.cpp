// UTF-16BE. The inc is the code point; the byte order is fixed, so the
// encoding keeps no private data. Surrogates, illegal sequences and cut-off
// input as for every UTF-16 and UTF-32 form (encodings/unicode_forms.h).
#include "encodings/UTF-16BE.h"

#include "encodings/encoding_common.h"
#include "encodings/ucs_common.h"
#include "encodings/unicode_forms.h"

#include <cassert>

namespace {

using namespace unicode_forms;

constexpr bool LITTLE_ENDIAN_UNITS = false;

int read_utf16be_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      inc *out) {
    assert(st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0);
    return read_utf16(st, inbuf, inbytesleft, LITTLE_ENDIAN_UNITS, out);
}

int output_utf16be_char(generic_iconv_state *st, inc c, unsigned char *out, size_t room_bytes) {
    return write_units(st, utf16_units(c), UTF16_UNIT_BYTES, LITTLE_ENDIAN_UNITS, false, out,
                       room_bytes);
}

} // namespace

constexpr encoding_desc utf16be_desc = {
    .non_id_chars = GENERIC_UCS4_NON_ID_CHARS,
    .non_id_chars_len = sizeof(GENERIC_UCS4_NON_ID_CHARS),
    .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .non_id_prefix_len = sizeof(GENERIC_NON_ID_UCS4_REPLACE_PREFIX),
    .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .illegal_prefix_len = sizeof(GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX),
    .hex_to_int = ascii_hex_to_int,
    .init_udata = nullptr,
    .save_udata = nullptr,
    .restore_udata = nullptr,
    .read_char = read_utf16be_char,
    .read_wchar = nullptr,
    .output_char = output_utf16be_char,
    .output_wchar = nullptr,
    .output_reset = nullptr,
    .inc_to_ucs4 = dummy_inc_to_ucs4,
    .ucs4_to_inc = ucs4_to_scalar_incs,
};
