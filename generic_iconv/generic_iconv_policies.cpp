// What takes the place of a character that cannot be converted.
//
// Illegal input (malformed bytes, or a source character without a UCS-4
// value) is dropped, substituted or spelled out as hex only when a flag asks
// for it, the first set flag in that order deciding; otherwise the call
// stops. Non-identical input (a valid character the target cannot
// represent) stops the call only when the handle asks for that
// (CTL_SET_NON_ID_STOP); otherwise it is counted into nonid_total, then
// dropped, spelled out, transliterated, or replaced by the target's
// non_id_chars as they are.
#include "generic_iconv/generic_iconv_internal.h"

#include <cassert>
#include <cerrno>
#include <cstring>

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// The bytes a hex replacement spells out: the character's input bytes, or
// those a pairing saved in hex_src_bytes for it.
struct spelled_bytes {
    const unsigned char *bytes;
    size_t n;
};

spelled_bytes bytes_to_spell(const generic_iconv_state *st, const unsigned char *bytes,
                             int ret_len) {
    if (st->hex_src_len != 0)
        return {st->hex_src_bytes, st->hex_src_len};
    return {bytes, static_cast<size_t>(ret_len)};
}

// Stores the replacement as target incs at dst, six per byte: the prefix,
// then the byte's two upper-case digits. Returns the bytes stored.
size_t replace_with_hex_string(generic_iconv_state *st, inc *dst, const unsigned char *bytes,
                               size_t n, const uint32_t prefix[4]) {
    inc converted_prefix[4];
    for (size_t k = 0; k < 4; ++k) {
        size_t len = st->to_enc->ucs4_to_inc(&converted_prefix[k], &prefix[k], 4);
        assert(len == sizeof(unsigned));
    }
    for (size_t j = 0; j < n; ++j) {
        memcpy(dst, converted_prefix, sizeof(converted_prefix));
        const uint32_t digits[2] = {static_cast<uint32_t>(HEX_DIGITS[bytes[j] >> 4]),
                                    static_cast<uint32_t>(HEX_DIGITS[bytes[j] & 0xF])};
        for (size_t d = 0; d < 2; ++d) {
            size_t len = st->to_enc->ucs4_to_inc(&dst[4 + d], &digits[d], 4);
            assert(len == sizeof(unsigned));
        }
        dst += HEX_INCS_PER_BYTE;
    }
    return n * HEX_INCS_PER_BYTE * sizeof(inc);
}

void spell_out(generic_iconv_state *st, const unsigned char *bytes, int ret_len,
               const uint32_t prefix[4], run *out) {
    spelled_bytes spelled = bytes_to_spell(st, bytes, ret_len);
    out->len_bytes = replace_with_hex_string(st, out->incs, spelled.bytes, spelled.n, prefix);
}

// Each replacement character goes through the target's ucs4_to_inc.
void substitute(generic_iconv_state *st, run *out) {
    const encoding_desc *to = st->to_enc;
    for (size_t i = 0; i < to->non_id_chars_len / sizeof(uint32_t); ++i)
        to->ucs4_to_inc(&out->incs[i], &to->non_id_chars[i], 4);
    out->len_bytes = to->non_id_chars_len;
}

// The replacement characters are copied as they are: they already are
// target incs.
void copy_non_id_chars(const generic_iconv_state *st, run *out) {
    memcpy(out->incs, st->to_enc->non_id_chars, st->to_enc->non_id_chars_len);
    out->len_bytes = st->to_enc->non_id_chars_len;
}

// Converts the library's output to target incs one character at a time,
// as the replacement characters are: a target's ucs4_to_inc takes the UCS-4
// form of one character, and several characters are several. False when
// one of them is not representable either or their incs overflow the run.
bool convert_transliteration(generic_iconv_state *st, const uint32_t *chars, size_t n, run *out) {
    size_t stored = 0;
    for (size_t i = 0; i < n; ++i) {
        if (RUN_CAPACITY - stored < MAX_INCS_PER_CHARACTER)
            return false;
        const int bytes = st->to_enc->ucs4_to_inc(&out->incs[stored], &chars[i], sizeof(uint32_t));
        if (bytes <= 0)
            return false;
        stored += static_cast<size_t>(bytes) / sizeof(inc);
    }
    out->len_bytes = stored * sizeof(inc);
    return true;
}

// The library is not told how large its output array is; a length it
// reports beyond that array, or not in whole characters, is not trusted.
bool transliterate_character(generic_iconv_state *st, const uint32_t *ucs4, size_t ucs4_len,
                             run *out) {
    uint32_t translit_out[TRANSLIT_CAPACITY];
    size_t out_len = SIZE_MAX;
    if (st->translit_fn(translit_out, &out_len, ucs4, ucs4_len) == 0)
        return false;
    if (out_len > sizeof(translit_out) || out_len % sizeof(uint32_t) != 0)
        return false;
    return convert_transliteration(st, translit_out, out_len / sizeof(uint32_t), out);
}

} // namespace

bool illegal_policy_substitutes(uint32_t flags) {
    return !(flags & FLAG_ILLEGAL_DROP) && (flags & FLAG_ILLEGAL_SUBST);
}

bool apply_illegal_policy(generic_iconv_state *st, const unsigned char *bytes, int ret_len,
                          bool read_error, run *out) {
    const uint32_t flags = st->conv_flags;
    if (flags & FLAG_ILLEGAL_DROP)
        out->len_bytes = 0;
    else if (illegal_policy_substitutes(flags))
        substitute(st, out);
    else if (flags & FLAG_ILLEGAL_TO_HEX)
        spell_out(st, bytes, ret_len, GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX, out);
    else {
        if (!read_error)
            st->_errno = EILSEQ;
        return false;
    }
    st->_errno = 0;
    return true;
}

bool apply_non_identical_policy(generic_iconv_state *st, const unsigned char *bytes, int ret_len,
                                const uint32_t *ucs4, size_t ucs4_len, run *out) {
    if (st->stops_at_non_id) {
        st->_errno = EILSEQ;
        st->non_id_stop_len = static_cast<size_t>(ret_len);
        return false;
    }
    st->nonid_total += static_cast<size_t>(ret_len);
    const uint32_t flags = st->conv_flags;
    if (flags & FLAG_NON_ID_DROP)
        out->len_bytes = 0;
    else if (flags & FLAG_NON_ID_TO_HEX)
        spell_out(st, bytes, ret_len, GENERIC_NON_ID_UCS4_REPLACE_PREFIX, out);
    else if (!(flags & FLAG_NON_ID_TRANSLIT) || st->translit_fn == nullptr || ucs4_len == 0 ||
             !transliterate_character(st, ucs4, ucs4_len, out))
        copy_non_id_chars(st, out);
    return true;
}
