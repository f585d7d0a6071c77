// UCS-4LE. The inc is the UCS-4 value itself, so both conversions to and from
// UCS-4 are the identity. The byte order is fixed to little-endian: it is
// assigned on the first read or write after every reset and never taken from
// the input, so a byte-order mark is never written and one read in the input
// stands for no character.
#include "encodings/UCS-4.h"

#include "encodings/encoding_common.h"
#include "encodings/ucs_common.h"
#include "generic_iconv/assert_with_text.h"

#include <cerrno>
#include <cstdlib>

namespace {

constexpr uint32_t BYTE_ORDER_MARK = 0xFEFF;
constexpr uint32_t LARGEST_UCS4_VALUE = 0x7FFFFFFF;

int init_unicode_udata(void **udata) {
    if (*udata == nullptr) {
        void *record = malloc(sizeof(unicode_udata));
        if (record == nullptr) {
            errno = ENOMEM;
            return -1;
        }
        *udata = record;
    }
    auto *u = static_cast<unicode_udata *>(*udata);
    u->order_set = 0;
    u->little_endian = 0;
    u->bom_done = 0;
    return 1;
}

void assign_endianness(unicode_udata *u) {
    u->little_endian = 1;
    u->order_set = 1;
    u->bom_done = 1;
}

// The byte order of this encoding is fixed; the input never changes it.
void detect_endianness(unicode_udata *, const unsigned char *) {}

void set_endianness(unicode_udata *u, const unsigned char *inbuf) {
    assign_endianness(u);
    detect_endianness(u, inbuf);
}

uint32_t assemble(const unicode_udata *u, const unsigned char *b) {
    if (u->little_endian)
        return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    return static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
}

bool is_refused_value(uint32_t value) {
    return value == 0xFFFE || value == 0xFFFF || value > LARGEST_UCS4_VALUE ||
           (value >= 0xD800 && value <= 0xDFFF);
}

int read_ucs4_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                   inc *out) {
    ASSERT_WITH_TEXT("st != NULL && inbuf != NULL && inbytesleft != 0",
                     st != nullptr && inbuf != nullptr && inbytesleft != 0);
    if (inbytesleft < 4) {
        st->_errno = EINVAL;
        return 0;
    }
    auto *u = static_cast<unicode_udata *>(st->from_enc_udata);
    if (!u->order_set)
        set_endianness(u, inbuf);
    uint32_t value = assemble(u, inbuf);
    if (value == BYTE_ORDER_MARK) {
        *out = NO_CHARACTER_INC;
        return 4;
    }
    if (is_refused_value(value)) {
        st->_errno = EILSEQ;
        return 4;
    }
    if (st->_errno == 0)
        *out = value;
    return 4;
}

int output_ucs4_char(generic_iconv_state *st, inc c, unsigned char *out, size_t room_bytes) {
    auto *u = static_cast<unicode_udata *>(st->to_enc_udata);
    if (!u->order_set)
        assign_endianness(u);
    if (room_bytes < 4) {
        st->_errno = E2BIG;
        return 0;
    }
    if (u->little_endian) {
        out[0] = static_cast<unsigned char>(c);
        out[1] = static_cast<unsigned char>(c >> 8);
        out[2] = static_cast<unsigned char>(c >> 16);
        out[3] = static_cast<unsigned char>(c >> 24);
    } else {
        out[0] = static_cast<unsigned char>(c >> 24);
        out[1] = static_cast<unsigned char>(c >> 16);
        out[2] = static_cast<unsigned char>(c >> 8);
        out[3] = static_cast<unsigned char>(c);
    }
    return 4;
}

} // namespace

constexpr encoding_desc ucs4le_desc = {
    .non_id_chars = GENERIC_UCS4_NON_ID_CHARS,
    .non_id_chars_len = sizeof(GENERIC_UCS4_NON_ID_CHARS),
    .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .non_id_prefix_len = sizeof(GENERIC_NON_ID_UCS4_REPLACE_PREFIX),
    .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .illegal_prefix_len = sizeof(GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX),
    .hex_to_int = ascii_hex_to_int,
    .init_udata = init_unicode_udata,
    .save_udata = nullptr,
    .restore_udata = nullptr,
    .read_char = read_ucs4_char,
    .read_wchar = nullptr,
    .output_char = output_ucs4_char,
    .output_wchar = nullptr,
    .output_reset = nullptr,
    .inc_to_ucs4 = dummy_inc_to_ucs4,
    .ucs4_to_inc = dummy_ucs4_to_inc,
};
