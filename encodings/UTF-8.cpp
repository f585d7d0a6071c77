// UTF-8. The inc is the code point. Well-formed sequences, by lead byte:
//
//   00-7F                 one byte
//   C2-DF  80-BF          two bytes
//   E0     A0-BF  80-BF   three bytes (A0: no overlong form)
//   E1-EC  80-BF  80-BF
//   ED     80-9F  80-BF   (9F: no surrogate)
//   EE-EF  80-BF  80-BF
//   F0     90-BF  80-BF  80-BF   four bytes (90: no overlong form)
//   F1-F3  80-BF  80-BF  80-BF
//   F4     80-8F  80-BF  80-BF   (8F: nothing above U+10FFFF)
//
// 80-C1 and F5-FF never start a character. An ill-formed sequence is illegal
// as its longest prefix that could still begin a well-formed one, or as its
// first byte alone, so that whatever follows is read afresh; input that ends
// inside such a prefix is incomplete. The writer writes the shortest form of
// every scalar value, and ucs4_to_inc refuses surrogates and values above
// U+10FFFF, which UTF-8 cannot carry. A byte-order mark EF BB BF as the first
// bytes after a reset stands for no character; anywhere else it is U+FEFF.
#include "encodings/UTF-8.h"

#include "encodings/encoding_common.h"
#include "encodings/ucs_common.h"
#include "generic_iconv/assert_with_text.h"

#include <array>
#include <cassert>
#include <cerrno>
#include <cstdlib>

namespace {

constexpr uint32_t BYTE_ORDER_MARK = 0xFEFF;
constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;
constexpr uint32_t LARGEST_SCALAR_VALUE = 0x10FFFF;
constexpr uint32_t FIRST_SURROGATE = 0xD800;
constexpr uint32_t SURROGATE_COUNT = 0x800;
constexpr unsigned char CONTINUATION_MIN = 0x80;
constexpr unsigned char CONTINUATION_MAX = 0xBF;

// What a byte allows as the first of a sequence: the sequence's length (0:
// it never starts one) and the range of its second byte.
struct lead_class {
    unsigned char length;
    unsigned char second_min;
    unsigned char second_max;
};

constexpr lead_class classify_lead(unsigned b) {
    if (b < 0x80)
        return {1, 0, 0};
    if (b < 0xC2 || b > 0xF4)
        return {0, 0, 0};
    if (b <= 0xDF)
        return {2, CONTINUATION_MIN, CONTINUATION_MAX};
    if (b == 0xE0)
        return {3, 0xA0, CONTINUATION_MAX};
    if (b == 0xED)
        return {3, CONTINUATION_MIN, 0x9F};
    if (b <= 0xEF)
        return {3, CONTINUATION_MIN, CONTINUATION_MAX};
    if (b == 0xF0)
        return {4, 0x90, CONTINUATION_MAX};
    if (b == 0xF4)
        return {4, CONTINUATION_MIN, 0x8F};
    return {4, CONTINUATION_MIN, CONTINUATION_MAX};
}

constexpr std::array<lead_class, 256> LEAD_CLASSES = [] {
    std::array<lead_class, 256> classes{};
    for (unsigned b = 0; b < classes.size(); ++b)
        classes[b] = classify_lead(b);
    return classes;
}();

bool is_continuation(unsigned char b) {
    return b >= CONTINUATION_MIN && b <= CONTINUATION_MAX;
}

bool is_scalar_value(uint32_t value) {
    return value <= LARGEST_SCALAR_VALUE && value - FIRST_SURROGATE >= SURROGATE_COUNT;
}

// How many of the bytes at src, a lead of class lc and at most available in
// all, begin a well-formed sequence: 1 up to lc.length.
size_t well_formed_prefix(const unsigned char *src, size_t available, lead_class lc) {
    const size_t limit = available < lc.length ? available : lc.length;
    if (limit < 2 || src[1] < lc.second_min || src[1] > lc.second_max)
        return 1;
    size_t n = 2;
    while (n < limit && is_continuation(src[n]))
        ++n;
    return n;
}

uint32_t decode(const unsigned char *src, size_t length) {
    uint32_t value = src[0] & (0x7Fu >> length);
    for (size_t i = 1; i < length; ++i)
        value = value << 6 | (src[i] & 0x3Fu);
    return value;
}

int init_utf8_udata(void **udata) {
    if (*udata == nullptr) {
        void *record = malloc(sizeof(utf8_udata));
        if (record == nullptr) {
            errno = ENOMEM;
            return -1;
        }
        *udata = record;
    }
    auto *u = static_cast<utf8_udata *>(*udata);
    u->at_start = 1;
    u->saved_at_start = 1;
    return 1;
}

int save_utf8_udata(void *udata) {
    auto *u = static_cast<utf8_udata *>(udata);
    u->saved_at_start = u->at_start;
    return 1;
}

int restore_utf8_udata(void *udata) {
    auto *u = static_cast<utf8_udata *>(udata);
    u->at_start = u->saved_at_start;
    return 1;
}

int read_utf8_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                   inc *out) {
    ASSERT_WITH_TEXT("st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0",
                     st != nullptr && inbuf != nullptr && inbytesleft != 0 && st->_errno == 0);
    auto *u = static_cast<utf8_udata *>(st->from_enc_udata);
    if (inbuf[0] < 0x80) {
        u->at_start = 0;
        *out = inbuf[0];
        return 1;
    }
    const lead_class lc = LEAD_CLASSES[inbuf[0]];
    if (lc.length == 0) {
        u->at_start = 0;
        st->_errno = EILSEQ;
        return 1;
    }
    const size_t n = well_formed_prefix(inbuf, inbytesleft, lc);
    if (n < lc.length) {
        if (n == inbytesleft) {
            st->_errno = EINVAL;
            return 0;
        }
        u->at_start = 0;
        st->_errno = EILSEQ;
        return static_cast<int>(n);
    }
    const uint32_t value = decode(inbuf, n);
    const bool was_at_start = u->at_start;
    u->at_start = 0;
    if (!(value == BYTE_ORDER_MARK && was_at_start))
        *out = value;
    return static_cast<int>(n);
}

size_t encoded_length(uint32_t value) {
    return value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
}

void encode(uint32_t value, size_t length, unsigned char *out) {
    constexpr unsigned char LEAD_MARKS[] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
    for (size_t i = length - 1; i > 0; --i) {
        out[i] = static_cast<unsigned char>(CONTINUATION_MIN | (value & 0x3F));
        value >>= 6;
    }
    out[0] = static_cast<unsigned char>(LEAD_MARKS[length] | value);
}

int output_utf8_char(generic_iconv_state *st, inc c, unsigned char *out, size_t room_bytes) {
    // The engine writes only incs of ucs4_to_inc and of the reader, scalar
    // values both. Anything else has no UTF-8 form, and a writer may fail only
    // for want of room: the replacement character keeps the output
    // well-formed whatever the writer is handed.
    const uint32_t value = is_scalar_value(c) ? c : REPLACEMENT_CHARACTER;
    const size_t length = encoded_length(value);
    if (room_bytes < length) {
        st->_errno = E2BIG;
        return 0;
    }
    encode(value, length, out);
    return static_cast<int>(length);
}

// Each value of the character becomes one inc, so the incs fit in the
// engine's array.
int ucs4_to_utf8_incs(inc *dst, const uint32_t *ucs4, size_t ucs4_len) {
    assert(ucs4_len != 0 && ucs4_len % sizeof(uint32_t) == 0 &&
           ucs4_len <= MAX_INCS_PER_CHARACTER * sizeof(inc));
    const size_t count = ucs4_len / sizeof(uint32_t);
    for (size_t i = 0; i < count; ++i) {
        if (!is_scalar_value(ucs4[i]))
            return 0;
    }
    for (size_t i = 0; i < count; ++i)
        dst[i] = ucs4[i];
    return static_cast<int>(ucs4_len);
}

} // namespace

constexpr encoding_desc utf8_desc = {
    .non_id_chars = GENERIC_UCS4_NON_ID_CHARS,
    .non_id_chars_len = sizeof(GENERIC_UCS4_NON_ID_CHARS),
    .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .non_id_prefix_len = sizeof(GENERIC_NON_ID_UCS4_REPLACE_PREFIX),
    .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .illegal_prefix_len = sizeof(GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX),
    .hex_to_int = ascii_hex_to_int,
    .init_udata = init_utf8_udata,
    .save_udata = save_utf8_udata,
    .restore_udata = restore_utf8_udata,
    .read_char = read_utf8_char,
    .read_wchar = nullptr,
    .output_char = output_utf8_char,
    .output_wchar = nullptr,
    .output_reset = nullptr,
    .inc_to_ucs4 = dummy_inc_to_ucs4,
    .ucs4_to_inc = ucs4_to_utf8_incs,
};
