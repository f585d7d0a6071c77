// The bulk route of BIG5-HKSCS:2004 into UCS-4LE, for x86-64. Runs of
// ASCII are widened a block at a time (32 bytes with AVX2, 16 with SSE2);
// other text is converted a window of sixty-four bytes at a time from the
// window's character starts, each two-byte character looked up in the dense
// index. It converts exactly the characters the plain route would convert
// into one UCS-4 value with nothing for the policies to do, and leaves the
// rest to the plain route: illegal and unmapped codes, a lead byte at the end
// of the input, a character without room, a NUL in string mode, and any NUL
// among the characters of a window walked from its starts, whose test for a
// stop looks at the value alone. Outside string mode the ASCII blocks and the
// last bytes, which are converted a character at a time once the input or
// room left is too short for a window, convert a NUL as any ASCII byte.
#include "modules/BIG5-HKSCS2004%UCS-4LE_fast_path.h"
#include "encodings/big5hk_dense_index.h"
#include "modules/big5hk_windows.h"
#include "modules/fast_path_kernel.h"

#include <bit>
#include <cstring>

#include <immintrin.h>

namespace {

// Every helper below is inlined into the entry point, so the cursor stays
// in registers: reached through a pointer, each byte stored to the output
// could alias it and force it back to memory.
#define FAST_INLINE [[gnu::always_inline]] inline

constexpr size_t UCS4_BYTES = 4;
// A block is sixteen input bytes, widened at once when they are ASCII.
constexpr ptrdiff_t BLOCK_BYTES = 16;
constexpr ptrdiff_t BLOCK_OUTPUT_BYTES = BLOCK_BYTES * UCS4_BYTES;

static_assert(std::endian::native == std::endian::little, "UCS-4LE is stored as native values");

FAST_INLINE void store_ucs4le(unsigned char *out, uint32_t value) {
    memcpy(out, &value, UCS4_BYTES);
}

FAST_INLINE uint32_t two_byte_value(const unsigned char *at) {
    return big5hk_dense_index[big5hk_dense_slot(at[0], at[1])];
}

struct cursor {
    const unsigned char *in;
    const unsigned char *in_end;
    unsigned char *out;
    unsigned char *out_end;
};

// Converts the character at c->in, which has a byte after it. A NUL is
// an ordinary character outside string mode; in string mode it ends the
// string and is the plain route's. The branch on the character's kind
// predicts well on uniform text, where a branch-free select would chain
// every character's position to the previous one's load.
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
widened widen_ascii_run_sse2(const unsigned char *in, const unsigned char *in_end,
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

using ascii_run_widener = widened (*)(const unsigned char *, const unsigned char *, unsigned char *,
                                      unsigned char *);

template <bool NUL_ENDS_INPUT>
ascii_run_widener choose_ascii_run_widener() {
    return fast_path_uses_avx2() ? widen_ascii_run_avx2<NUL_ENDS_INPUT>
                                 : widen_ascii_run_sse2<NUL_ENDS_INPUT>;
}

// Chosen once, when the module is loaded.
template <bool NUL_ENDS_INPUT>
const ascii_run_widener widen_ascii_run = choose_ascii_run_widener<NUL_ENDS_INPUT>();

// Widens the ASCII blocks at c->in; false when the first is not
// widenable or has no room.
template <bool NUL_ENDS_INPUT>
FAST_INLINE bool widen_ascii_blocks(cursor *c) {
    if (!is_widenable_block<NUL_ENDS_INPUT>(c->in))
        return false;
    const widened end = widen_ascii_run<NUL_ENDS_INPUT>(c->in, c->in_end, c->out, c->out_end);
    const bool widened_any = end.in != c->in;
    c->in = end.in;
    c->out = end.out;
    return widened_any;
}

constexpr ptrdiff_t WINDOW_OUTPUT_BYTES = BIG5HK_WINDOW_BYTES * UCS4_BYTES;

// Thirty-two two-byte characters, which need no test of their kind.
FAST_INLINE bool convert_two_byte_window(cursor *c) {
    const unsigned char *in = c->in;
    unsigned char *out = c->out;
#pragma GCC unroll 8
    for (ptrdiff_t k = 0; k < BIG5HK_WINDOW_BYTES; k += 2) {
        const uint32_t value = two_byte_value(in + k);
        if (value == 0) {
            c->in = in + k;
            c->out = out;
            return false;
        }
        store_ucs4le(out, value);
        out += UCS4_BYTES;
    }
    c->in = in + BIG5HK_WINDOW_BYTES;
    c->out = out;
    return true;
}

// The characters that start in a window, walked in order. The choice
// between a one-byte and a two-byte character is a select, not a branch
// that mixed text would mispredict every few characters.
FAST_INLINE bool convert_window_starts(cursor *c, uint64_t starts, ptrdiff_t advance_bytes) {
    const unsigned char *in = c->in;
    unsigned char *out = c->out;
    for (; starts != 0; starts &= starts - 1) {
        const unsigned char *at = in + std::countr_zero(starts);
        const uint32_t lead = at[0];
        const uint32_t looked_up = two_byte_value(at);
        const uint32_t value = lead < 0x80 ? lead : looked_up;
        // A two-byte code without a value, or a NUL. The plain route takes
        // both; testing the value alone keeps the select free of a branch.
        if (value == 0) {
            c->in = at;
            c->out = out;
            return false;
        }
        store_ucs4le(out, value);
        out += UCS4_BYTES;
    }
    c->in = in + advance_bytes;
    c->out = out;
    return true;
}

// Returns false at the first character for the plain route, and true when
// what is left of the input or room is too short for a window.
template <bool NUL_ENDS_INPUT>
FAST_INLINE bool convert_windows(cursor *c) {
    while (c->in_end - c->in > BIG5HK_WINDOW_BYTES) {
        const uint64_t high_bits = big5hk_window_high_bits(c->in);
        if ((high_bits & 0xFFFF) == 0 && widen_ascii_blocks<NUL_ENDS_INPUT>(c))
            continue;
        if (c->out_end - c->out < WINDOW_OUTPUT_BYTES)
            return true;
        const uint64_t leads = big5hk_window_leads(high_bits);
        const uint64_t starts = big5hk_window_starts(leads);
        const bool converted = leads == BIG5HK_EVEN_BYTES
                                   ? convert_two_byte_window(c)
                                   : convert_window_starts(c, starts, big5hk_window_advance(leads));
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

template <bool NUL_ENDS_INPUT>
FAST_INLINE void convert_characters(cursor *c) {
    if (convert_windows<NUL_ENDS_INPUT>(c))
        convert_tail<NUL_ENDS_INPUT>(c);
}

} // namespace

void big5hk_to_ucs4le_fast_path(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                                char **outbuf, size_t *outbytesleft) {
    cursor c;
    c.in = reinterpret_cast<const unsigned char *>(*inbuf);
    c.in_end = c.in + *inbytesleft;
    c.out = reinterpret_cast<unsigned char *>(*outbuf);
    c.out_end = c.out + *outbytesleft;
    unsigned char *const out_start = c.out;
    if (st->via_iconvstr)
        convert_characters<true>(&c);
    else
        convert_characters<false>(&c);
    if (c.out == out_start)
        return;
    // The plain route writes every character through the target's writer,
    // which assigns the byte order in its record on its first write after a
    // reset. This path stored its characters itself, so that record would
    // stay fresh where the plain route's is set, a difference seen through
    // the handle's to_enc_udata. Rewriting the first character through the
    // writer sets the record; the bytes it writes are those already there.
    const uint32_t first = out_start[0] | out_start[1] << 8 | out_start[2] << 16 |
                           static_cast<uint32_t>(out_start[3]) << 24;
    st->to_enc->output_char(st, first, out_start, UCS4_BYTES);
    *inbuf = reinterpret_cast<char *>(const_cast<unsigned char *>(c.in));
    *inbytesleft = static_cast<size_t>(c.in_end - c.in);
    *outbuf = reinterpret_cast<char *>(c.out);
    *outbytesleft = static_cast<size_t>(c.out_end - c.out);
}
