// The bulk route of UCS-4LE into BIG5-HKSCS:2004, for x86-64. Runs of ASCII
// values are narrowed a block at a time (32 values with AVX2, 16 with SSE2);
// every other value is looked up in the dense reverse index. It converts
// exactly the characters that the plain route would convert into one or two
// bytes with nothing for the policies to do, and leaves the rest to the
// plain route: values without a code (among them U+FEFF, which the reader
// takes for no character, and the values it refuses), U+00CA and U+00EA,
// which may begin a letter-and-mark sequence of the composition table, a NUL
// in string mode, fewer than four bytes at the end of the input, and a
// character without room.
#include "modules/UCS-4LE_to_BIG5-HKSCS2004_fast_path.h"
#include "encodings/big5hk_compositions.h"
#include "encodings/big5hk_reverse_dense_index.h"
#include "modules/fast_path_cursor.h"
#include "modules/fast_path_kernel.h"

#include <immintrin.h>

namespace {

using fast_path::cursor;

constexpr ptrdiff_t UCS4_BYTES = 4;
// A block is sixteen values, narrowed at once when they are all ASCII.
constexpr ptrdiff_t BLOCK_VALUES = 16;
constexpr ptrdiff_t BLOCK_INPUT_BYTES = BLOCK_VALUES * UCS4_BYTES;

// Converts the value at c->in, which has four bytes. A NUL is an ordinary
// character outside string mode; in string mode it ends the string and is
// the plain route's.
template <bool NUL_ENDS_INPUT>
FAST_INLINE bool convert_one(cursor *c) {
    const uint32_t value = fast_path::load_word(c->in);
    if (value < 0x80) {
        if ((NUL_ENDS_INPUT && value == 0) || c->out == c->out_end)
            return false;
        c->out[0] = static_cast<unsigned char>(value);
        c->out += 1;
    } else {
        const uint32_t code = big5hk_reverse_dense_code(value);
        if (code == 0 || begins_big5hk_composition(value) || c->out_end - c->out < 2)
            return false;
        c->out[0] = static_cast<unsigned char>(code >> 8);
        c->out[1] = static_cast<unsigned char>(code);
        c->out += 2;
    }
    c->in += UCS4_BYTES;
    return true;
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

// The end of a narrowed ASCII run.
struct narrowed {
    const unsigned char *in;
    unsigned char *out;
};

// Narrows whole blocks of sixteen values from `in` while they are
// narrowable and there is room for them.
template <bool NUL_ENDS_INPUT>
narrowed narrow_ascii_run_sse2(const unsigned char *in, const unsigned char *in_end,
                               unsigned char *out, unsigned char *out_end) {
    while (in_end - in >= BLOCK_INPUT_BYTES && out_end - out >= BLOCK_VALUES) {
        const __m128i a = load_vector(in, 0);
        const __m128i b = load_vector(in, 1);
        const __m128i c = load_vector(in, 2);
        const __m128i d = load_vector(in, 3);
        if (!is_narrowable_block<NUL_ENDS_INPUT>(a, b, c, d))
            break;
        // Values below 0x80 pass both saturating packs unchanged.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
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

// Narrows the ASCII blocks at c->in; false when there is not one.
template <bool NUL_ENDS_INPUT>
FAST_INLINE bool narrow_ascii_blocks(cursor *c) {
    const narrowed end = narrow_ascii_run<NUL_ENDS_INPUT>(c->in, c->in_end, c->out, c->out_end);
    const bool narrowed_any = end.in != c->in;
    c->in = end.in;
    c->out = end.out;
    return narrowed_any;
}

// Whether the value after the one at `in` is ASCII too, so that a block is
// worth a try: on mixed text most ASCII characters stand alone.
FAST_INLINE bool ascii_run_follows(const cursor *c) {
    return c->in_end - c->in >= BLOCK_INPUT_BYTES &&
           fast_path::load_word(c->in + UCS4_BYTES) < 0x80 && fast_path::load_word(c->in) < 0x80;
}

template <bool NUL_ENDS_INPUT>
FAST_INLINE void convert_characters(cursor *c) {
    while (c->in_end - c->in >= UCS4_BYTES) {
        if (ascii_run_follows(c) && narrow_ascii_blocks<NUL_ENDS_INPUT>(c))
            continue;
        if (!convert_one<NUL_ENDS_INPUT>(c))
            return;
    }
}

} // namespace

void ucs4le_to_big5hk_fast_path(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                                char **outbuf, size_t *outbytesleft) {
    cursor c = fast_path::cursor_of_call(inbuf, inbytesleft, outbuf, outbytesleft);
    if (st->via_iconvstr)
        convert_characters<true>(&c);
    else
        convert_characters<false>(&c);
    fast_path::give_back_to_call(c, inbuf, inbytesleft, outbuf, outbytesleft);
}
