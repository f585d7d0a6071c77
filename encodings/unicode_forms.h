// What the UTF-16 and UTF-32 forms share. In every form the inc is the code
// point, as for UCS-4 and UTF-8, so that a supplementary character is one inc
// however many code units carry it, and the writer writes it whole.
//
// UTF-16 carries U+10000-U+10FFFF as a surrogate pair, a high unit D800-DBFF
// followed by a low unit DC00-DFFF. A high unit not followed by a low one, a
// low unit on its own, and so a pair in the wrong order, is two illegal bytes,
// and the unit after a lone high one is read afresh. Input that ends inside a
// unit or between the two units of a pair is incomplete. UTF-32 carries every
// scalar value as one unit; a surrogate or a value above U+10FFFF is four
// illegal bytes. Noncharacters such as U+FFFE are characters in both.
//
// The forms whose names give the byte order keep no state: U+FEFF is a
// character wherever it is, and is never written unasked. The forms without
// an order in their names (UTF-16, UTF-32) take it from a byte-order mark at
// the start of the input, which then stands for no character, and read
// little-endian without one; they write little-endian, with one mark before
// the first character. Their byte-order record is the one of UCS-4, kept
// with its value as of the engine's last checkpoint, since the reader's look
// ahead and the writer's rolled-back runs must not lose the mark. A reset
// puts the record back to fresh: the order is read again from the next
// input, and the next output starts with a mark again.
#ifndef ENCODINGS_UNICODE_FORMS_H
#define ENCODINGS_UNICODE_FORMS_H

#include "encodings/UCS-4.h"
#include "encodings/encoding_common.h"
#include "encodings/ucs_common.h"
#include "generic_iconv/generic_iconv.h"

#include <cassert>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace unicode_forms {

constexpr uint32_t BYTE_ORDER_MARK = 0xFEFF;
constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;
constexpr uint32_t LARGEST_SCALAR_VALUE = 0x10FFFF;
constexpr uint32_t FIRST_SUPPLEMENTARY = 0x10000;
constexpr uint32_t FIRST_HIGH_SURROGATE = 0xD800;
constexpr uint32_t FIRST_LOW_SURROGATE = 0xDC00;
constexpr uint32_t SURROGATES_OF_A_KIND = 0x400;
constexpr size_t UTF16_UNIT_BYTES = 2;
constexpr size_t UTF32_UNIT_BYTES = 4;

inline bool is_high_surrogate(uint32_t unit) {
    return unit - FIRST_HIGH_SURROGATE < SURROGATES_OF_A_KIND;
}

inline bool is_low_surrogate(uint32_t unit) {
    return unit - FIRST_LOW_SURROGATE < SURROGATES_OF_A_KIND;
}

inline bool is_scalar_value(uint32_t value) {
    return value <= LARGEST_SCALAR_VALUE && !is_high_surrogate(value) && !is_low_surrogate(value);
}

// One code unit of unit_bytes bytes.
inline uint32_t load_unit(const unsigned char *b, size_t unit_bytes, bool little_endian) {
    uint32_t unit = 0;
    for (size_t i = 0; i < unit_bytes; ++i)
        unit = unit << 8 | b[little_endian ? unit_bytes - 1 - i : i];
    return unit;
}

inline void store_unit(uint32_t unit, size_t unit_bytes, bool little_endian, unsigned char *out) {
    for (size_t i = 0; i < unit_bytes; ++i) {
        const size_t shift = 8 * (little_endian ? i : unit_bytes - 1 - i);
        out[i] = static_cast<unsigned char>(unit >> shift);
    }
}

// read_char for UTF-16 in a known byte order.
inline int read_utf16(generic_iconv_state *st, const unsigned char *in, size_t in_bytes,
                      bool little_endian, inc *out) {
    if (in_bytes < UTF16_UNIT_BYTES) {
        st->_errno = EINVAL;
        return 0;
    }
    const uint32_t unit = load_unit(in, UTF16_UNIT_BYTES, little_endian);
    if (is_low_surrogate(unit)) {
        st->_errno = EILSEQ;
        return UTF16_UNIT_BYTES;
    }
    if (!is_high_surrogate(unit)) {
        *out = unit;
        return UTF16_UNIT_BYTES;
    }
    if (in_bytes < 2 * UTF16_UNIT_BYTES) {
        st->_errno = EINVAL;
        return 0;
    }
    const uint32_t low = load_unit(in + UTF16_UNIT_BYTES, UTF16_UNIT_BYTES, little_endian);
    if (!is_low_surrogate(low)) {
        st->_errno = EILSEQ;
        return UTF16_UNIT_BYTES;
    }
    *out =
        FIRST_SUPPLEMENTARY + ((unit - FIRST_HIGH_SURROGATE) << 10) + (low - FIRST_LOW_SURROGATE);
    return 2 * UTF16_UNIT_BYTES;
}

// read_char for UTF-32 in a known byte order.
inline int read_utf32(generic_iconv_state *st, const unsigned char *in, size_t in_bytes,
                      bool little_endian, inc *out) {
    if (in_bytes < UTF32_UNIT_BYTES) {
        st->_errno = EINVAL;
        return 0;
    }
    const uint32_t value = load_unit(in, UTF32_UNIT_BYTES, little_endian);
    if (!is_scalar_value(value)) {
        st->_errno = EILSEQ;
        return UTF32_UNIT_BYTES;
    }
    *out = value;
    return UTF32_UNIT_BYTES;
}

// The code units of one character, and how many there are.
struct units {
    uint32_t unit[2];
    size_t count;
};

// The engine writes only incs of ucs4_to_inc and of a reader, scalar values
// both. Anything else has no form here, and a writer may fail only for want
// of room: the replacement character keeps the output well-formed whatever
// the writer is handed.
inline units utf16_units(inc c) {
    const uint32_t value = is_scalar_value(c) ? c : REPLACEMENT_CHARACTER;
    if (value < FIRST_SUPPLEMENTARY)
        return {{value, 0}, 1};
    const uint32_t offset = value - FIRST_SUPPLEMENTARY;
    return {{FIRST_HIGH_SURROGATE + (offset >> 10), FIRST_LOW_SURROGATE + (offset & 0x3FF)}, 2};
}

inline units utf32_units(inc c) {
    return {{is_scalar_value(c) ? c : REPLACEMENT_CHARACTER, 0}, 1};
}

// output_char: a byte-order mark first when with_mark is set, then the
// character's units, all or nothing.
inline int write_units(generic_iconv_state *st, const units &u, size_t unit_bytes,
                       bool little_endian, bool with_mark, unsigned char *out, size_t room_bytes) {
    const size_t count = u.count + (with_mark ? 1 : 0);
    if (room_bytes < count * unit_bytes) {
        st->_errno = E2BIG;
        return 0;
    }
    if (with_mark) {
        store_unit(BYTE_ORDER_MARK, unit_bytes, little_endian, out);
        out += unit_bytes;
    }
    for (size_t i = 0; i < u.count; ++i)
        store_unit(u.unit[i], unit_bytes, little_endian, out + i * unit_bytes);
    return static_cast<int>(count * unit_bytes);
}

// ucs4_to_inc: each scalar value of the character becomes one inc, so the
// incs fit in the engine's array; a surrogate or a value above U+10FFFF has
// no form and makes the character not representable.
inline int ucs4_to_scalar_incs(inc *dst, const uint32_t *ucs4, size_t ucs4_len) {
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

// The byte-order record of a form that marks its order: the record now and
// as of the engine's last checkpoint. Fresh, nothing is known; the reader
// assigns the order and the writer writes its mark on the first character,
// and both then set every field.
struct marked_order_udata {
    unicode_udata now;
    unicode_udata saved;
};

inline void make_fresh(unicode_udata *u) {
    u->order_set = 0;
    u->little_endian = 0;
    u->bom_done = 0;
}

inline void assign_order(unicode_udata *u, bool little_endian) {
    u->order_set = 1;
    u->little_endian = little_endian ? 1 : 0;
    u->bom_done = 1;
}

inline int init_marked_order_udata(void **udata) {
    if (*udata == nullptr) {
        void *record = malloc(sizeof(marked_order_udata));
        if (record == nullptr) {
            errno = ENOMEM;
            return -1;
        }
        *udata = record;
    }
    auto *u = static_cast<marked_order_udata *>(*udata);
    make_fresh(&u->now);
    make_fresh(&u->saved);
    return 1;
}

inline int save_marked_order_udata(void *udata) {
    auto *u = static_cast<marked_order_udata *>(udata);
    u->saved = u->now;
    return 1;
}

inline int restore_marked_order_udata(void *udata) {
    auto *u = static_cast<marked_order_udata *>(udata);
    u->now = u->saved;
    return 1;
}

// The reader's record, its order assigned from the unit at `in` (whole):
// the mark in either order, or little-endian without one. Returns whether
// the unit was the mark.
inline bool take_order_from_input(generic_iconv_state *st, const unsigned char *in,
                                  size_t unit_bytes) {
    unicode_udata *u = &static_cast<marked_order_udata *>(st->from_enc_udata)->now;
    const bool little_mark = load_unit(in, unit_bytes, true) == BYTE_ORDER_MARK;
    const bool big_mark = load_unit(in, unit_bytes, false) == BYTE_ORDER_MARK;
    assign_order(u, !big_mark);
    return little_mark || big_mark;
}

// The order the reader's record holds, once assigned.
inline bool reads_little_endian(const generic_iconv_state *st) {
    return static_cast<const marked_order_udata *>(st->from_enc_udata)->now.little_endian != 0;
}

inline bool reader_order_set(const generic_iconv_state *st) {
    return static_cast<const marked_order_udata *>(st->from_enc_udata)->now.order_set != 0;
}

// Whether the writer's next character goes out with the mark first; once it
// has, the record says the order is set and no mark is pending.
inline bool mark_pending(const generic_iconv_state *st) {
    return static_cast<const marked_order_udata *>(st->to_enc_udata)->now.bom_done == 0;
}

inline void mark_written(generic_iconv_state *st) {
    assign_order(&static_cast<marked_order_udata *>(st->to_enc_udata)->now, true);
}

// A form's reader in a byte order given, and the code units of a character.
using reader_in_order = int (*)(generic_iconv_state *, const unsigned char *, size_t, bool, inc *);
using units_of = units (*)(inc);

// The reader of a form with a mark: after a reset its first unit gives the
// byte order, and stands for no character when it is the mark.
template <size_t UNIT_BYTES, reader_in_order READ>
int read_marked_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                     inc *out) {
    assert(st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0);
    if (!reader_order_set(st)) {
        if (inbytesleft < UNIT_BYTES) {
            st->_errno = EINVAL;
            return 0;
        }
        if (take_order_from_input(st, inbuf, UNIT_BYTES))
            return UNIT_BYTES;
    }
    return READ(st, inbuf, inbytesleft, reads_little_endian(st), out);
}

// The writer of a form with a mark: little-endian, the mark going out with
// the first character after a reset, both or neither.
template <size_t UNIT_BYTES, units_of UNITS>
int output_marked_char(generic_iconv_state *st, inc c, unsigned char *out, size_t room_bytes) {
    const bool with_mark = mark_pending(st);
    const int written = write_units(st, UNITS(c), UNIT_BYTES, true, with_mark, out, room_bytes);
    if (written > 0 && with_mark)
        mark_written(st);
    return written;
}

// The reader and the writer of a form in the byte order it names.
template <reader_in_order READ, bool LITTLE_ENDIAN_UNITS>
int read_ordered_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      inc *out) {
    assert(st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0);
    return READ(st, inbuf, inbytesleft, LITTLE_ENDIAN_UNITS, out);
}

template <size_t UNIT_BYTES, units_of UNITS, bool LITTLE_ENDIAN_UNITS>
int output_ordered_char(generic_iconv_state *st, inc c, unsigned char *out, size_t room_bytes) {
    return write_units(st, UNITS(c), UNIT_BYTES, LITTLE_ENDIAN_UNITS, false, out, room_bytes);
}

// The descriptor of a form: its reader and writer, and for a form with a
// mark the byte-order record; everything else is the same for every form.
constexpr encoding_desc form_descriptor(decltype(encoding_desc::read_char) read,
                                        decltype(encoding_desc::output_char) output, bool marked) {
    return {
        .non_id_chars = GENERIC_UCS4_NON_ID_CHARS,
        .non_id_chars_len = sizeof(GENERIC_UCS4_NON_ID_CHARS),
        .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
        .non_id_prefix_len = sizeof(GENERIC_NON_ID_UCS4_REPLACE_PREFIX),
        .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
        .illegal_prefix_len = sizeof(GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX),
        .hex_to_int = ascii_hex_to_int,
        .init_udata = marked ? init_marked_order_udata : nullptr,
        .save_udata = marked ? save_marked_order_udata : nullptr,
        .restore_udata = marked ? restore_marked_order_udata : nullptr,
        .read_char = read,
        .read_wchar = nullptr,
        .output_char = output,
        .output_wchar = nullptr,
        .output_reset = nullptr,
        .inc_to_ucs4 = dummy_inc_to_ucs4,
        .ucs4_to_inc = ucs4_to_scalar_incs,
    };
}

} // namespace unicode_forms

#endif
