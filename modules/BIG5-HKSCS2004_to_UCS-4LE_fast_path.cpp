// The bulk route of BIG5-HKSCS:2004 into UCS-4LE, for x86-64. Runs of
// ASCII are widened a block at a time (32 bytes with AVX2, 16 with SSE2);
// other text is converted thirty-two characters at a time, found among the
// next sixty-four bytes. Every character of a window, ASCII or two-byte, is
// looked up in the dense index, whose slots after the pairs' hold the ASCII
// bytes, so that neither the kind of a character nor the length of a run
// nor the number of characters in a window is a branch: text whose ASCII
// and Chinese alternate every few characters costs what uniform text does.
// It converts exactly the characters the plain route would convert into one
// UCS-4 value with nothing for the policies to do, and leaves the rest to
// the plain route: illegal and unmapped codes, a lead byte at the end of the
// input, a character without room, a NUL in string mode, and any NUL among
// the characters of a window, whose test for a stop looks at the value
// alone. Outside string mode the ASCII blocks and the last bytes, which are
// converted a character at a time once the input or room left is too short
// for a window, convert a NUL as any ASCII byte.
#include "modules/BIG5-HKSCS2004_to_UCS-4LE_fast_path.h"
#include "encodings/big5hk_dense_index.h"
#include "modules/big5hk_window_keys.h"
#include "modules/big5hk_windows.h"
#include "modules/fast_path_converter.h"
#include "modules/fast_path_cursor.h"
#include "modules/fast_path_kernel.h"

#include <bit>
#include <cstring>

#include <immintrin.h>

namespace {

using fast_path::cursor;

constexpr size_t UCS4_BYTES = 4;
// A block is sixteen input bytes, widened at once when they are ASCII.
constexpr ptrdiff_t BLOCK_BYTES = 16;
constexpr ptrdiff_t BLOCK_OUTPUT_BYTES = BLOCK_BYTES * UCS4_BYTES;

FAST_INLINE void store_ucs4le(unsigned char *out, uint32_t value) {
    memcpy(out, &value, UCS4_BYTES);
}

FAST_INLINE uint32_t two_byte_value(const unsigned char *at) {
    return big5hk_dense_index[big5hk_dense_slot(at[0], at[1])];
}

// Converts the character at c->in, which has a byte after it. A NUL is
// an ordinary character outside string mode; in string mode it ends the
// string and is the plain route's.
template <bool NUL_ENDS_INPUT>
FAST_INLINE bool convert_one(cursor *c) {
    const unsigned char lead = c->in[0];
    if (lead < 0x80) {
        if (NUL_ENDS_INPUT && lead == 0)
            return false;
        store_ucs4le(c->out, lead);
        c->in += 1;
    } else {
        const uint32_t value = two_byte_value(c->in);
        if (value == 0)
            return false;
        store_ucs4le(c->out, value);
        c->in += 2;
    }
    c->out += UCS4_BYTES;
    return true;
}

// Whether the sixteen bytes at `in` can all be widened: ASCII, and in
// string mode no NUL among them.
template <bool NUL_ENDS_INPUT>
FAST_INLINE bool is_widenable_block(const unsigned char *in) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    int stop = _mm_movemask_epi8(bytes);
    if constexpr (NUL_ENDS_INPUT)
        stop |= _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
    return stop == 0;
}

// The end of a widened ASCII run.
struct widened {
    const unsigned char *in;
    unsigned char *out;
};

// Widens whole blocks of sixteen bytes from `in` while they are widenable
// and there is room for them.
template <bool NUL_ENDS_INPUT>
FAST_INLINE widened widen_ascii_run_sse2(const unsigned char *in, const unsigned char *in_end,
                                         unsigned char *out, unsigned char *out_end) {
    const __m128i zero = _mm_setzero_si128();
    while (in_end - in >= BLOCK_BYTES && out_end - out >= BLOCK_OUTPUT_BYTES &&
           is_widenable_block<NUL_ENDS_INPUT>(in)) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const __m128i low = _mm_unpacklo_epi8(bytes, zero);
        const __m128i high = _mm_unpackhi_epi8(bytes, zero);
        auto *dst = reinterpret_cast<__m128i *>(out);
        _mm_storeu_si128(dst, _mm_unpacklo_epi16(low, zero));
        _mm_storeu_si128(dst + 1, _mm_unpackhi_epi16(low, zero));
        _mm_storeu_si128(dst + 2, _mm_unpacklo_epi16(high, zero));
        _mm_storeu_si128(dst + 3, _mm_unpackhi_epi16(high, zero));
        in += BLOCK_BYTES;
        out += BLOCK_OUTPUT_BYTES;
    }
    return {in, out};
}

// The same with 32-byte blocks, on processors that have AVX2; the last
// blocks of sixteen go the SSE2 way.
template <bool NUL_ENDS_INPUT>
__attribute__((target("avx2"))) widened
widen_ascii_run_avx2(const unsigned char *in, const unsigned char *in_end, unsigned char *out,
                     unsigned char *out_end) {
    constexpr ptrdiff_t WIDE_BYTES = 32;
    while (in_end - in >= WIDE_BYTES && out_end - out >= WIDE_BYTES * 4) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
        int stop = _mm256_movemask_epi8(bytes);
        if constexpr (NUL_ENDS_INPUT)
            stop |= _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()));
        if (stop != 0)
            break;
        auto *dst = reinterpret_cast<__m256i *>(out);
        for (int quarter = 0; quarter < 4; ++quarter) {
            const __m128i eight =
                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + 8 * quarter));
            _mm256_storeu_si256(dst + quarter, _mm256_cvtepu8_epi32(eight));
        }
        in += WIDE_BYTES;
        out += WIDE_BYTES * 4;
    }
    return widen_ascii_run_sse2<NUL_ENDS_INPUT>(in, in_end, out, out_end);
}

const uint32_t *const VALUE_OF_KEY = big5hk_dense_index.data() + BIG5HK_DENSE_PAIR_SLOTS;

// A window holds at least thirty-two characters (sixty-four bytes of
// two-byte ones), and the walk converts exactly that many, so that how many
// it takes is never a branch to predict: the next window starts where the
// thirty-third would. Its characters all end inside the window, because a
// lead at the last byte is always the thirty-third start or later.
constexpr size_t CHARACTERS_A_WINDOW = BIG5HK_WINDOW_BYTES / 2;

// The first thirty-two characters that start in a window, walked in order,
// each looked up by its key whatever its kind. A value 0 (a two-byte code
// without one, or a NUL) stops the walk before its character.
FAST_INLINE bool convert_window_characters(cursor *c, const big5hk_window_keys &keys,
                                           uint64_t starts) {
    unsigned char *const out = c->out;
#pragma GCC unroll 32
    for (size_t i = 0; i < CHARACTERS_A_WINDOW; ++i) {
        const auto at = static_cast<size_t>(std::countr_zero(starts));
        starts &= starts - 1;
        const uint32_t value = VALUE_OF_KEY[keys[at]];
        if (value == 0) [[unlikely]] {
            c->in += at;
            c->out = out + UCS4_BYTES * i;
            return false;
        }
        store_ucs4le(out + UCS4_BYTES * i, value);
    }
    c->in += std::countr_zero(starts);
    c->out = out + UCS4_BYTES * CHARACTERS_A_WINDOW;
    return true;
}

// Thirty-two two-byte characters, whose keys are the pairs of input bytes
// read as big-endian words; no walk of starts is needed.
FAST_INLINE bool convert_two_byte_window(cursor *c) {
    alignas(16) int16_t keys[BIG5HK_WINDOW_BYTES / 2];
    for (int block = 0; block < 4; ++block) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c->in) + block);
        _mm_store_si128(reinterpret_cast<__m128i *>(keys) + block,
                        _mm_or_si128(_mm_slli_epi16(bytes, 8), _mm_srli_epi16(bytes, 8)));
    }
    unsigned char *out = c->out;
#pragma GCC unroll 8
    for (int k = 0; k < BIG5HK_WINDOW_BYTES / 2; ++k) {
        const uint32_t value = VALUE_OF_KEY[keys[k]];
        if (value == 0) [[unlikely]] {
            c->in += 2 * k;
            c->out = out;
            return false;
        }
        store_ucs4le(out, value);
        out += UCS4_BYTES;
    }
    c->in += BIG5HK_WINDOW_BYTES;
    c->out = out;
    return true;
}

// The processor's own ways: widening ASCII runs and finding a window's keys.
struct sse2_kernel {
    template <bool NUL_ENDS_INPUT>
    static widened widen_ascii_run(const unsigned char *in, const unsigned char *in_end,
                                   unsigned char *out, unsigned char *out_end) {
        return widen_ascii_run_sse2<NUL_ENDS_INPUT>(in, in_end, out, out_end);
    }
    static void find_keys(const unsigned char *in, big5hk_window_keys &keys) {
        big5hk_find_keys_sse2(in, keys);
    }
};

struct avx2_kernel {
    template <bool NUL_ENDS_INPUT>
    __attribute__((target("avx2"))) static widened
    widen_ascii_run(const unsigned char *in, const unsigned char *in_end, unsigned char *out,
                    unsigned char *out_end) {
        return widen_ascii_run_avx2<NUL_ENDS_INPUT>(in, in_end, out, out_end);
    }
    __attribute__((target("avx2"))) static void find_keys(const unsigned char *in,
                                                          big5hk_window_keys &keys) {
        big5hk_find_keys_avx2(in, keys);
    }
};

// Widens the ASCII blocks at c->in; false when the first is not
// widenable or has no room.
template <typename Kernel, bool NUL_ENDS_INPUT>
FAST_INLINE bool widen_ascii_blocks(cursor *c) {
    if (!is_widenable_block<NUL_ENDS_INPUT>(c->in))
        return false;
    const widened end =
        Kernel::template widen_ascii_run<NUL_ENDS_INPUT>(c->in, c->in_end, c->out, c->out_end);
    const bool widened_any = end.in != c->in;
    c->in = end.in;
    c->out = end.out;
    return widened_any;
}

constexpr ptrdiff_t WINDOW_OUTPUT_BYTES = CHARACTERS_A_WINDOW * UCS4_BYTES;

// Returns false at the first character for the plain route, and true when
// what is left of the input or room is too short for a window.
template <typename Kernel, bool NUL_ENDS_INPUT>
FAST_INLINE bool convert_windows(cursor *c) {
    alignas(32) big5hk_window_keys keys;
    // A window's keys read the byte after it too, the trail of a lead at its
    // last byte: more than a window of input must be left.
    while (c->in_end - c->in > BIG5HK_WINDOW_BYTES) {
        const uint64_t high_bits = big5hk_window_high_bits(c->in);
        if ((high_bits & 0xFFFF) == 0 && widen_ascii_blocks<Kernel, NUL_ENDS_INPUT>(c))
            continue;
        if (c->out_end - c->out < WINDOW_OUTPUT_BYTES)
            return true;
        const uint64_t leads = big5hk_window_leads(high_bits);
        bool converted = false;
        if (leads == BIG5HK_EVEN_BYTES) {
            converted = convert_two_byte_window(c);
        } else {
            Kernel::find_keys(c->in, keys);
            converted = convert_window_characters(c, keys, big5hk_window_starts(leads));
        }
        if (!converted)
            return false;
    }
    return true;
}

// The last bytes of the input or room, each character with its bounds.
template <bool NUL_ENDS_INPUT>
FAST_INLINE void convert_tail(cursor *c) {
    while (c->in < c->in_end && c->out_end - c->out >= static_cast<ptrdiff_t>(UCS4_BYTES)) {
        if (c->in_end - c->in == 1) {
            const unsigned char last = c->in[0];
            if (last >= 0x80 || (last == 0 && NUL_ENDS_INPUT))
                return;
            store_ucs4le(c->out, last);
            c->in += 1;
            c->out += UCS4_BYTES;
            return;
        }
        if (!convert_one<NUL_ENDS_INPUT>(c))
            return;
    }
}

// The whole walk as one type, which the shared converter body is given.
struct characters {
    template <typename Kernel, bool NUL_ENDS_INPUT>
    FAST_INLINE static void convert(cursor *c) {
        if (convert_windows<Kernel, NUL_ENDS_INPUT>(c))
            convert_tail<NUL_ENDS_INPUT>(c);
    }
};

// Each kernel's converter, with its helpers inlined into it (flatten): the
// AVX2 kernel's own helpers can be inlined only into a function built for
// AVX2, which may count trailing zeros with BMI1 too.
__attribute__((flatten)) void convert_with_sse2(cursor *c, bool nul_ends_input) {
    fast_path::convert_on_local_cursor<sse2_kernel, characters>(c, nul_ends_input);
}

__attribute__((target("avx2,bmi"), flatten)) void convert_with_avx2(cursor *c,
                                                                    bool nul_ends_input) {
    fast_path::convert_on_local_cursor<avx2_kernel, characters>(c, nul_ends_input);
}

using kernel_converter = void (*)(cursor *, bool);

bool processor_runs_avx2_kernel() {
    return fast_path_has_avx2() && __builtin_cpu_supports("bmi");
}

// Chosen once, when the module is loaded.
const kernel_converter convert_with_kernel = choose_fast_path_kernel<kernel_converter>(
    {convert_with_sse2, convert_with_avx2, processor_runs_avx2_kernel});

} // namespace

void big5hk_to_ucs4le_fast_path(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                                char **outbuf, size_t *outbytesleft) {
    cursor c = fast_path::cursor_of_call(inbuf, inbytesleft, outbuf, outbytesleft);
    convert_with_kernel(&c, st->via_iconvstr);
    fast_path::give_back_to_call(c, inbuf, inbytesleft, outbuf, outbytesleft);
}
