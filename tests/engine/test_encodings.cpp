// The test-only encodings described in test_encodings.h.
#include "tests/engine/test_encodings.h"

#include "encodings/encoding_common.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Callback functions and the descriptor tables that hand them to the conversion engine. On the way
// in, a reader turns source bytes into an inc and reports its length; inc_to_ucs4 and ucs4_to_inc
// carry that value to the target's inc, and a writer turns it into bytes. Failures of readers and
// writers go into st->_errno, while the UCS-4 converters answer 0 for a value they cannot map.
// Only the shift encoding keeps state between calls, in a record that its init, save and restore
// hooks manage and that its reader, writer and reset share.
constexpr unsigned char ILLEGAL_DBCS_BYTE = 0xFF;
constexpr unsigned char FIRST_LEAD = 0x80;

// Needs at least one byte in src, since src[0] is read before src_len is looked at. The bytes A4
// 40 give the inc 0xA440 and the return value 2; the second byte is not checked.
int read_dbcs_char(generic_iconv_state *st, const unsigned char *src, size_t src_len, inc *out) {
    if (src[0] < FIRST_LEAD) {
        *out = src[0];
        return 1;
    }
    // Tested before the length, so an FF that ends the input is reported as illegal and not as an
    // incomplete character.
    if (src[0] == ILLEGAL_DBCS_BYTE) {
        st->_errno = EILSEQ;
        return 1;
    }
    // A lone lead byte consumes nothing, so the caller can offer it again together with its second
    // byte.
    if (src_len == 1) {
        st->_errno = EINVAL;
        return 0;
    }
    mb_to_inc(src, 2, out);
    return 2;
}

int output_dbcs_char(generic_iconv_state *st, inc c, unsigned char *out, size_t room_bytes) {
    // The bytes go to a local buffer first because the length is known only after the conversion;
    // when room is short, out stays untouched.
    unsigned char mb[4];
    size_t len = inc_to_mb(c, mb);
    if (room_bytes < len) {
        st->_errno = E2BIG;
        return 0;
    }
    memcpy(out, mb, len);
    return static_cast<int>(len);
}

// The composed-key range is tested first and keeps just the low byte, so composed_key('k') becomes
// 0x6B. Other incs above 0xFFFF have no value.
int dbcs_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, inc c) {
    if (c >= COMPOSED_KEY_MIN)
        *ucs4 = c & 0xFF;
    else if (c <= 0xFFFF)
        *ucs4 = c;
    else
        return 0;
    *ucs4_len = sizeof(uint32_t);
    return 4;
}

int dbcs_ucs4_to_inc(inc *dst, const uint32_t *ucs4, size_t) {
    if (ucs4[0] > 0xFFFF)
        return 0;
    *dst = ucs4[0];
    return 4;
}

int read_ascii_char(generic_iconv_state *st, const unsigned char *src, size_t, inc *out) {
    if (src[0] >= 0x80) {
        st->_errno = EILSEQ;
        return 1;
    }
    *out = src[0];
    return 1;
}

// Composed keys reach the writer only where no table expands them; their low
// byte then shows in the output.
int output_ascii_char(generic_iconv_state *st, inc c, unsigned char *out, size_t room_bytes) {
    if (room_bytes < 1) {
        st->_errno = E2BIG;
        return 0;
    }
    out[0] = static_cast<unsigned char>(c);
    return 1;
}

// Composed keys lie outside the ASCII range and therefore get no UCS-4 value here.
int ascii_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, inc c) {
    if (c >= 0x80)
        return 0;
    *ucs4 = c;
    *ucs4_len = sizeof(uint32_t);
    return 4;
}

// Converts the first UCS-4 value only, as the transliteration loop expects.
int ascii_ucs4_to_inc(inc *dst, const uint32_t *ucs4, size_t) {
    // The subtraction in the next test is unsigned, so one comparison checks both ends of the
    // range: U+E005 gives 5 and becomes a key, while U+A440 wraps round to 0xFFFFC440 and is
    // refused.
    if (ucs4[0] < 0x80)
        *dst = ucs4[0];
    else if (ucs4[0] - PRIVATE_USE_BASE <= 0xFF)
        *dst = private_use_key(ucs4[0] - PRIVATE_USE_BASE);
    else
        return 0;
    return 4;
}

constexpr uint32_t UNREPRESENTABLE_BLOCK = 0xA4; // U+A400-U+A4FF in test_wide_desc

int wide_ucs4_to_inc(inc *dst, const uint32_t *ucs4, size_t) {
    // All the upper bits are compared, not just one byte: U+A440 shifts to 0xA4 and is refused,
    // but U+1A440 shifts to 0x1A4 and passes.
    if (ucs4[0] >> 8 == UNREPRESENTABLE_BLOCK)
        return 0;
    *dst = ucs4[0];
    return 4;
}

// Builds a stateless descriptor whose variants differ only in their replacement marks and in
// ucs4_to_inc. marks_len counts bytes, not elements, so callers pass sizeof: 8 for an array of two
// marks.
constexpr encoding_desc ascii_target(const uint32_t *marks, size_t marks_len,
                                     int (*ucs4_to_inc)(inc *, const uint32_t *,
                                                        size_t) = ascii_ucs4_to_inc) {
    return {
        .non_id_chars = marks,
        .non_id_chars_len = marks_len,
        .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
        .non_id_prefix_len = sizeof(GENERIC_NON_ID_UCS4_REPLACE_PREFIX),
        .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
        .illegal_prefix_len = sizeof(GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX),
        .hex_to_int = ascii_hex_to_int,
        .init_udata = nullptr,
        .save_udata = nullptr,
        .restore_udata = nullptr,
        .read_char = read_ascii_char,
        .read_wchar = nullptr,
        .output_char = output_ascii_char,
        .output_wchar = nullptr,
        .output_reset = nullptr,
        .inc_to_ucs4 = ascii_inc_to_ucs4,
        .ucs4_to_inc = ucs4_to_inc,
    };
}

constexpr uint32_t TWO_MARKS[] = {'?', '!'};
// The first mark is U+E0FF, the last value that ascii_ucs4_to_inc maps to a composed key.
constexpr uint32_t KEYED_MARK[] = {PRIVATE_USE_BASE + 0xFF, '?'};

// The set that test_shift_desc reads or writes in, with the checkpoint the
// engine takes of it.
struct shift_udata {
    // The current set, which the reader or writer changes; saved_shifted changes only in init and
    // save.
    bool shifted;
    bool saved_shifted;
};

shift_udata *shift_record(void *udata) {
    return static_cast<shift_udata *>(udata);
}

// Allocates only when *udata is null; an existing record is reused and put back to the plain set,
// its checkpoint included. There is no engine state to hold an error here, so failure goes to
// errno.
int init_shift_udata(void **udata) {
    if (*udata == nullptr) {
        *udata = malloc(sizeof(shift_udata));
        if (*udata == nullptr) {
            errno = ENOMEM;
            return -1;
        }
    }
    *shift_record(*udata) = {false, false};
    return 1;
}

int save_shift_udata(void *udata) {
    shift_record(udata)->saved_shifted = shift_record(udata)->shifted;
    return 1;
}

// The checkpoint survives a restore, so the same one can be restored repeatedly.
int restore_shift_udata(void *udata) {
    shift_record(udata)->shifted = shift_record(udata)->saved_shifted;
    return 1;
}

constexpr inc SHIFTED_BIT = 0x80;

int read_shift_char(generic_iconv_state *st, const unsigned char *src, size_t, inc *out) {
    shift_udata *u = shift_record(st->from_enc_udata);
    if (src[0] >= 0x80) {
        st->_errno = EILSEQ;
        return 1;
    }
    // A switch byte is consumed but leaves *out unwritten, and the new set applies to later calls.
    // After SO, byte 41 reads as 0xC1; after SI it is 0x41 again. NUL stays 0 in either set.
    if (src[0] == SHIFT_OUT || src[0] == SHIFT_IN) {
        u->shifted = src[0] == SHIFT_OUT;
        return 1;
    }
    *out = u->shifted && src[0] != 0 ? SHIFTED_BIT | src[0] : src[0];
    return 1;
}

// The writer switches its set before it looks at the room, so a character
// that does not fit leaves the record changed: only the engine's roll-back of
// the target makes the next attempt write the switch again.
int output_shift_char(generic_iconv_state *st, inc c, unsigned char *out, size_t room_bytes) {
    shift_udata *u = shift_record(st->to_enc_udata);
    const bool wants_shifted = (c & SHIFTED_BIT) != 0;
    size_t len = 1;
    if (wants_shifted != u->shifted) {
        u->shifted = wants_shifted;
        len = 2;
    }
    if (room_bytes < len) {
        st->_errno = E2BIG;
        return 0;
    }
    if (len == 2)
        *out++ = wants_shifted ? SHIFT_OUT : SHIFT_IN;
    *out = static_cast<unsigned char>(c & ~SHIFTED_BIT);
    return static_cast<int>(len);
}

// A return of 0 has two meanings, told apart by st->_errno: nothing to close, or E2BIG. The set
// changes only after the room check, so a failed call can be repeated and still writes SI.
int output_shift_reset(generic_iconv_state *st, unsigned char *out, size_t room_bytes) {
    shift_udata *u = shift_record(st->to_enc_udata);
    if (!u->shifted)
        return 0;
    if (room_bytes < 1) {
        st->_errno = E2BIG;
        return 0;
    }
    out[0] = SHIFT_IN;
    u->shifted = false;
    return 1;
}

// Shifted incs have no UCS-4 value: only a same-encoding pair, which passes
// incs through unconverted, can carry them.
int shift_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, inc c) {
    if (c & SHIFTED_BIT)
        return 0;
    *ucs4 = c;
    *ucs4_len = sizeof(uint32_t);
    return 4;
}

// Values from 0x80 up must be refused, since their bit 0x80 could pass for the shifted set: U+00C1
// would be written as a shifted 41.
int shift_ucs4_to_inc(inc *dst, const uint32_t *ucs4, size_t) {
    if (ucs4[0] >= 0x80)
        return 0;
    *dst = ucs4[0];
    return 4;
}

} // namespace

// The extern declarations in the header give these constexpr objects external linkage; without
// them, constexpr would make each private to this translation unit.
constexpr encoding_desc test_dbcs_desc = {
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
    .read_char = read_dbcs_char,
    .read_wchar = nullptr,
    .output_char = output_dbcs_char,
    .output_wchar = nullptr,
    .output_reset = nullptr,
    .inc_to_ucs4 = dbcs_inc_to_ucs4,
    .ucs4_to_inc = dbcs_ucs4_to_inc,
};

constexpr encoding_desc test_ascii_desc =
    ascii_target(GENERIC_UCS4_NON_ID_CHARS, sizeof(GENERIC_UCS4_NON_ID_CHARS));
// Shares the ASCII reader and writer, so U+4E2D is accepted and written as the byte 2D.
constexpr encoding_desc test_wide_desc =
    ascii_target(GENERIC_UCS4_NON_ID_CHARS, sizeof(GENERIC_UCS4_NON_ID_CHARS), wide_ucs4_to_inc);
constexpr encoding_desc test_ascii_two_marks_desc = ascii_target(TWO_MARKS, sizeof(TWO_MARKS));
constexpr encoding_desc test_ascii_keyed_mark_desc = ascii_target(KEYED_MARK, sizeof(KEYED_MARK));

// The init, save and restore hooks go together: all three work on the same shift_udata, which the
// reader reaches as from_enc_udata and the writer and reset as to_enc_udata.
constexpr encoding_desc test_shift_desc = {
    .non_id_chars = GENERIC_UCS4_NON_ID_CHARS,
    .non_id_chars_len = sizeof(GENERIC_UCS4_NON_ID_CHARS),
    .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .non_id_prefix_len = sizeof(GENERIC_NON_ID_UCS4_REPLACE_PREFIX),
    .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .illegal_prefix_len = sizeof(GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX),
    .hex_to_int = ascii_hex_to_int,
    .init_udata = init_shift_udata,
    .save_udata = save_shift_udata,
    .restore_udata = restore_shift_udata,
    .read_char = read_shift_char,
    .read_wchar = nullptr,
    .output_char = output_shift_char,
    .output_wchar = nullptr,
    .output_reset = output_shift_reset,
    .inc_to_ucs4 = shift_inc_to_ucs4,
    .ucs4_to_inc = shift_ucs4_to_inc,
};
