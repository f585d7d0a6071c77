// The bulk route of UCS-4LE into BIG5-HKSCS:2004, for x86-64, and the same
// conversion over code points held in units of one or two bytes. Blocks of
// sixteen ASCII values are narrowed at once (longer runs of UCS-4 32 values
// at a time with AVX2); the values of any other block are looked up in the
// dense reverse index one after another, without a branch between ASCII and
// the rest. It converts exactly the characters that the plain route would
// convert into one or two bytes with nothing for the policies to do, and
// leaves the rest to the plain route: values without a code (among them
// U+FEFF, which the reader takes for no character, every surrogate, and the
// values it refuses), U+00CA and U+00EA, which may begin a letter-and-mark
// sequence of the composition table, unless the value after them shows how
// composition reads them (a mark of an item, or a value converted as it
// stands), a NUL in string mode, fewer than four bytes at the end of the
// input, and a character without room.
#include "modules/UCS-4LE_to_BIG5-HKSCS2004_fast_path.h"
#include "encodings/big5hk_compositions.h"
#include "encodings/big5hk_reverse_dense_index.h"
#include "modules/fast_path_cursor.h"
#include "modules/fast_path_kernel.h"

#include <immintrin.h>

#include <cstring>

namespace {

using fast_path::cursor;

constexpr ptrdiff_t UCS4_BYTES = 4;
// A block is sixteen values, narrowed at once when they are all ASCII.
constexpr ptrdiff_t BLOCK_VALUES = 16;
constexpr ptrdiff_t BLOCK_INPUT_BYTES = BLOCK_VALUES * UCS4_BYTES;
// Room for a block of two-byte codes.
constexpr ptrdiff_t BLOCK_ROOM = 2 * BLOCK_VALUES;

// The code point in the unit at `in`: a UCS-4LE value, or a unit of a
// narrower form.
template <typename Unit>
FAST_INLINE uint32_t load_unit(const unsigned char *in) {
    Unit unit;
    memcpy(&unit, in, sizeof(unit));
    return unit;
}

// A unit of one or two bytes holds a BMP code point, whose slot is itself.
template <typename Unit>
FAST_INLINE size_t reverse_slot(uint32_t value) {
    if constexpr (sizeof(Unit) == UCS4_BYTES)
        return big5hk_reverse_dense_slot(value);
    else
        return value;
}

// The code of a value that the kernel converts as it stands, 0 for one it
// leaves: a NUL in string mode, a value without a code, U+00CA and U+00EA.
template <typename Unit, bool NUL_ENDS_INPUT>
FAST_INLINE uint32_t plain_code(uint32_t value) {
    if (value < 0x80)
        return NUL_ENDS_INPUT && value == 0 ? 0 : value;
    if (begins_big5hk_composition(value))
        return 0;
    return big5hk_reverse_dense_index[reverse_slot<Unit>(value)];
}

// The code that U+00CA or U+00EA at c->in takes with the value after it
// (both whole in the input), as composition reads them: that of the letter
// and mark together when the two make an item, the letter's own when a
// value that the kernel converts as it stands follows; 0, leaving the
// letter to the plain route, otherwise (the end of the input, a value
// without a code, another such letter, a byte-order mark that the reader
// would skip to find a mark after it). *units is how many the code takes.
template <typename Unit, bool NUL_ENDS_INPUT>
FAST_INLINE uint32_t composed_code(const cursor *c, uint32_t letter, ptrdiff_t *units) {
    if (c->in_end - c->in < static_cast<ptrdiff_t>(2 * sizeof(Unit)))
        return 0;
    const uint32_t next = load_unit<Unit>(c->in + sizeof(Unit));
    for (const compose_item &item : big5hk_compositions) {
        if (item.count == 2 && item.incs[0] == letter && item.incs[1] == next) {
            *units = 2;
            return big5hk_reverse_dense_code(item.key);
        }
    }
    *units = 1;
    return plain_code<Unit, NUL_ENDS_INPUT>(next) == 0 ? 0 : big5hk_reverse_dense_code(letter);
}

// Converts the value at c->in, whose unit is whole (with the mark after it,
// for a letter that composes). A NUL is an ordinary character outside
// string mode; in string mode it ends the string and is the plain route's.
template <typename Unit, bool NUL_ENDS_INPUT>
FAST_INLINE bool convert_one(cursor *c) {
    const uint32_t value = load_unit<Unit>(c->in);
    ptrdiff_t units = 1;
    const uint32_t code = begins_big5hk_composition(value)
                              ? composed_code<Unit, NUL_ENDS_INPUT>(c, value, &units)
                              : plain_code<Unit, NUL_ENDS_INPUT>(value);
    if (value < 0x80) {
        if ((NUL_ENDS_INPUT && value == 0) || c->out == c->out_end)
            return false;
        c->out[0] = static_cast<unsigned char>(value);
        c->out += 1;
    } else {
        if (code == 0 || c->out_end - c->out < 2)
            return false;
        c->out[0] = static_cast<unsigned char>(code >> 8);
        c->out[1] = static_cast<unsigned char>(code);
        c->out += 2;
    }
    c->in += units * static_cast<ptrdiff_t>(sizeof(Unit));
    return true;
}

// The bytes a block writes for a value, the first one lowest: an ASCII
// value as itself, any other its code's two bytes; 0 for a value the block
// leaves to convert_one: a NUL, a value without a code, U+00CA and U+00EA.
// The index holds 0 for every ASCII value, so the two kinds of value need no
// branch. A code's first byte is above 0x7F, an ASCII value's is not. In a
// block of BMP values known to hold neither U+00CA nor U+00EA, a value is
// its own slot and needs no test for a composition.
template <typename Unit, bool PLAIN_BMP>
FAST_INLINE uint32_t block_form(uint32_t value) {
    const uint32_t code = big5hk_reverse_dense_index[PLAIN_BMP ? value : reverse_slot<Unit>(value)];
    // Masks rather than conditions, which the compiler would turn into
    // branches that mixed text takes at random.
    const uint32_t ascii = value & (0u - static_cast<uint32_t>(value < 0x80));
    const uint32_t form = static_cast<uint16_t>((code >> 8) | (code << 8)) | ascii;
    if constexpr (PLAIN_BMP)
        return form;
    return form & (0u - static_cast<uint32_t>(!begins_big5hk_composition(value)));
}

// Converts the block at c->in value by value, with room for two bytes for
// each of them; false when it stopped at a value it leaves. With SPARE_ROOM,
// the caller's output is memory up to its end, where bytes past the output
// may change: each form is stored as two bytes. Otherwise a value's last
// byte is stored at its length less one, which for an ASCII value is its
// first byte again: no branch, and nothing stored past the output.
template <typename Unit, bool PLAIN_BMP, bool SPARE_ROOM>
FAST_INLINE bool convert_block_by_value(cursor *c) {
    const unsigned char *in = c->in;
    unsigned char *out = c->out;
    const unsigned char *const end = in + BLOCK_VALUES * sizeof(Unit);
#pragma GCC unroll 16
    for (; in != end; in += sizeof(Unit)) {
        const uint32_t form = block_form<Unit, PLAIN_BMP>(load_unit<Unit>(in));
        if (form == 0)
            break;
        const uint32_t last = form > 0xFF;
        if constexpr (SPARE_ROOM) {
            const auto bytes = static_cast<uint16_t>(form);
            memcpy(out, &bytes, sizeof(bytes));
        } else {
            out[0] = static_cast<unsigned char>(form);
            out[last] = static_cast<unsigned char>(form >> (8 * last));
        }
        out += 1 + last;
    }
    c->in = in;
    c->out = out;
    return in == end;
}

// Whether the block of sixteen units at `in` holds BMP values alone and
// neither U+00CA nor U+00EA.
template <typename Unit>
FAST_INLINE bool is_plain_bmp_block(const unsigned char *in) {
    constexpr ptrdiff_t vectors = BLOCK_VALUES * sizeof(Unit) / sizeof(__m128i);
    __m128i letters = _mm_setzero_si128();
    __m128i any = _mm_setzero_si128();
    for (ptrdiff_t i = 0; i < vectors; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in) + i);
        if constexpr (sizeof(Unit) == UCS4_BYTES) {
            any = _mm_or_si128(any, v);
            letters = _mm_or_si128(letters, _mm_cmpeq_epi32(_mm_or_si128(v, _mm_set1_epi32(0x20)),
                                                            _mm_set1_epi32(0xEA)));
        } else if constexpr (sizeof(Unit) == 2) {
            letters = _mm_or_si128(letters, _mm_cmpeq_epi16(_mm_or_si128(v, _mm_set1_epi16(0x20)),
                                                            _mm_set1_epi16(0xEA)));
        } else {
            letters = _mm_or_si128(letters, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)),
                                                           _mm_set1_epi8(static_cast<char>(0xEA))));
        }
    }
    static_assert(COMPOSITION_FIRST_BIT == 0x20);
    // Narrower units leave `any` at zero.
    const __m128i astral = _mm_and_si128(any, _mm_set1_epi32(~0xFFFF));
    const int bmp = _mm_movemask_epi8(_mm_cmpeq_epi32(astral, _mm_setzero_si128()));
    return (_mm_movemask_epi8(letters) | (bmp ^ 0xFFFF)) == 0;
}

template <typename Unit, bool SPARE_ROOM>
FAST_INLINE bool convert_block_by_value(cursor *c) {
    return is_plain_bmp_block<Unit>(c->in) ? convert_block_by_value<Unit, true, SPARE_ROOM>(c)
                                           : convert_block_by_value<Unit, false, SPARE_ROOM>(c);
}

// Whether the four vectors of values can all be narrowed: ASCII, and in
// string mode no NUL among them.
template <bool NUL_ENDS_INPUT>
FAST_INLINE bool is_narrowable_block(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    const __m128i above_ascii = _mm_and_si128(any, _mm_set1_epi32(~0x7F));
    int stop = _mm_movemask_epi8(_mm_cmpeq_epi32(above_ascii, zero)) ^ 0xFFFF;
    if constexpr (NUL_ENDS_INPUT) {
        const __m128i nuls =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(a, zero), _mm_cmpeq_epi32(b, zero)),
                         _mm_or_si128(_mm_cmpeq_epi32(c, zero), _mm_cmpeq_epi32(d, zero)));
        stop |= _mm_movemask_epi8(nuls);
    }
    return stop == 0;
}

FAST_INLINE __m128i load_vector(const unsigned char *in, ptrdiff_t vector) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(in) + vector);
}

// Narrows the block of sixteen units at `in` into `out` when its values are
// all ASCII (and in string mode none is NUL); false, writing nothing,
// otherwise.
template <typename Unit, bool NUL_ENDS_INPUT>
FAST_INLINE bool narrow_ascii_block(const unsigned char *in, unsigned char *out) {
    const __m128i zero = _mm_setzero_si128();
    __m128i bytes;
    if constexpr (sizeof(Unit) == UCS4_BYTES) {
        const __m128i a = load_vector(in, 0);
        const __m128i b = load_vector(in, 1);
        const __m128i c = load_vector(in, 2);
        const __m128i d = load_vector(in, 3);
        if (!is_narrowable_block<NUL_ENDS_INPUT>(a, b, c, d))
            return false;
        // Values below 0x80 pass both saturating packs unchanged.
        bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    } else if constexpr (sizeof(Unit) == 2) {
        const __m128i a = load_vector(in, 0);
        const __m128i b = load_vector(in, 1);
        const __m128i above_ascii = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(~0x7F));
        int stop = _mm_movemask_epi8(_mm_cmpeq_epi16(above_ascii, zero)) ^ 0xFFFF;
        if constexpr (NUL_ENDS_INPUT)
            stop |=
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero)));
        if (stop != 0)
            return false;
        bytes = _mm_packus_epi16(a, b);
    } else {
        bytes = load_vector(in, 0);
        int stop = _mm_movemask_epi8(bytes);
        if constexpr (NUL_ENDS_INPUT)
            stop |= _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero));
        if (stop != 0)
            return false;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
    return true;
}

// The end of a narrowed ASCII run.
struct narrowed {
    const unsigned char *in;
    unsigned char *out;
};

// Narrows whole blocks of sixteen UCS-4 values from `in` while they are
// narrowable and there is room for them.
template <bool NUL_ENDS_INPUT>
narrowed narrow_ascii_run_sse2(const unsigned char *in, const unsigned char *in_end,
                               unsigned char *out, unsigned char *out_end) {
    while (in_end - in >= BLOCK_INPUT_BYTES && out_end - out >= BLOCK_VALUES &&
           narrow_ascii_block<uint32_t, NUL_ENDS_INPUT>(in, out)) {
        in += BLOCK_INPUT_BYTES;
        out += BLOCK_VALUES;
    }
    return {in, out};
}

// The same with 32 values at a time, on processors that have AVX2; the
// last blocks of sixteen go the SSE2 way.
template <bool NUL_ENDS_INPUT>
__attribute__((target("avx2"))) narrowed
narrow_ascii_run_avx2(const unsigned char *in, const unsigned char *in_end, unsigned char *out,
                      unsigned char *out_end) {
    constexpr ptrdiff_t WIDE_VALUES = 32;
    const __m256i above_ascii = _mm256_set1_epi32(~0x7F);
    const __m256i zero = _mm256_setzero_si256();
    // The packs work within each 128-bit lane, which leaves the groups of
    // four bytes in the order a0 b0 c0 d0 a1 b1 c1 d1.
    const __m256i lane_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    while (in_end - in >= WIDE_VALUES * UCS4_BYTES && out_end - out >= WIDE_VALUES) {
        const auto *src = reinterpret_cast<const __m256i *>(in);
        const __m256i a = _mm256_loadu_si256(src);
        const __m256i b = _mm256_loadu_si256(src + 1);
        const __m256i c = _mm256_loadu_si256(src + 2);
        const __m256i d = _mm256_loadu_si256(src + 3);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        if (!_mm256_testz_si256(any, above_ascii))
            break;
        if constexpr (NUL_ENDS_INPUT) {
            const __m256i nuls = _mm256_or_si256(
                _mm256_or_si256(_mm256_cmpeq_epi32(a, zero), _mm256_cmpeq_epi32(b, zero)),
                _mm256_or_si256(_mm256_cmpeq_epi32(c, zero), _mm256_cmpeq_epi32(d, zero)));
            if (!_mm256_testz_si256(nuls, nuls))
                break;
        }
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                            _mm256_permutevar8x32_epi32(bytes, lane_order));
        in += WIDE_VALUES * UCS4_BYTES;
        out += WIDE_VALUES;
    }
    return narrow_ascii_run_sse2<NUL_ENDS_INPUT>(in, in_end, out, out_end);
}

using ascii_run_narrower = narrowed (*)(const unsigned char *, const unsigned char *,
                                        unsigned char *, unsigned char *);

// Chosen once, when the module is loaded.
template <bool NUL_ENDS_INPUT>
const ascii_run_narrower narrow_ascii_run = choose_fast_path_kernel<ascii_run_narrower>(
    {narrow_ascii_run_sse2<NUL_ENDS_INPUT>, narrow_ascii_run_avx2<NUL_ENDS_INPUT>,
     fast_path_has_avx2});

// Narrows the rest of an ASCII run of UCS-4 values at c->in.
template <bool NUL_ENDS_INPUT>
FAST_INLINE void narrow_ascii_blocks(cursor *c) {
    const narrowed end = narrow_ascii_run<NUL_ENDS_INPUT>(c->in, c->in_end, c->out, c->out_end);
    c->in = end.in;
    c->out = end.out;
}

// Converts whole blocks while there is room for them, and so stops at a
// value that a block leaves or where too little input or room is left for a
// block.
template <typename Unit, bool NUL_ENDS_INPUT, bool SPARE_ROOM>
FAST_INLINE void convert_blocks(cursor *c) {
    constexpr ptrdiff_t block_bytes = BLOCK_VALUES * sizeof(Unit);
    while (c->in_end - c->in >= block_bytes && c->out_end - c->out >= BLOCK_ROOM) {
        if (narrow_ascii_block<Unit, NUL_ENDS_INPUT>(c->in, c->out)) {
            c->in += block_bytes;
            c->out += BLOCK_VALUES;
            if constexpr (sizeof(Unit) == UCS4_BYTES)
                narrow_ascii_blocks<NUL_ENDS_INPUT>(c);
        } else if (!convert_block_by_value<Unit, SPARE_ROOM>(c)) {
            return;
        }
    }
}

template <typename Unit, bool NUL_ENDS_INPUT, bool SPARE_ROOM = false>
FAST_INLINE void convert_characters(cursor *c) {
    do
        convert_blocks<Unit, NUL_ENDS_INPUT, SPARE_ROOM>(c);
    while (c->in_end - c->in >= static_cast<ptrdiff_t>(sizeof(Unit)) &&
           convert_one<Unit, NUL_ENDS_INPUT>(c));
}

// A caller's units, converted on a local cursor, which stays in registers;
// the caller's output is memory up to its end.
template <typename Unit>
void convert_units(const Unit **in, const Unit *in_end, unsigned char **out,
                   unsigned char *out_end) {
    cursor c{reinterpret_cast<const unsigned char *>(*in),
             reinterpret_cast<const unsigned char *>(in_end), *out, out_end};
    convert_characters<Unit, false, true>(&c);
    *in = reinterpret_cast<const Unit *>(c.in);
    *out = c.out;
}

} // namespace

void ucs4le_to_big5hk_fast_path(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                                char **outbuf, size_t *outbytesleft) {
    cursor c = fast_path::cursor_of_call(inbuf, inbytesleft, outbuf, outbytesleft);
    // The engine converts a run's first character again the plain way, and
    // the plain way holds a letter that may take a mark: a run never starts
    // with one.
    if (c.in_end - c.in >= UCS4_BYTES && begins_big5hk_composition(load_unit<uint32_t>(c.in)))
        return;
    if (st->via_iconvstr)
        convert_characters<uint32_t, true>(&c);
    else
        convert_characters<uint32_t, false>(&c);
    fast_path::give_back_to_call(c, inbuf, inbytesleft, outbuf, outbytesleft);
}

void ucs1_units_to_big5hk(const uint8_t **in, const uint8_t *in_end, unsigned char **out,
                          unsigned char *out_end) {
    convert_units(in, in_end, out, out_end);
}

void ucs2_units_to_big5hk(const uint16_t **in, const uint16_t *in_end, unsigned char **out,
                          unsigned char *out_end) {
    convert_units(in, in_end, out, out_end);
}

void ucs4_units_to_big5hk(const uint32_t **in, const uint32_t *in_end, unsigned char **out,
                          unsigned char *out_end) {
    convert_units(in, in_end, out, out_end);
}
