// ASCII copied a block at a time (32 bytes with AVX2, 16 with SSE2, chosen
// when the module is loaded), for the fast paths between BIG5-HKSCS and
// UTF-8, where an ASCII byte stands for itself on both sides (x86-64).
#ifndef MODULES_ASCII_BLOCKS_H
#define MODULES_ASCII_BLOCKS_H

#include "modules/fast_path_cursor.h"
#include "modules/fast_path_kernel.h"

#include <cstddef>

#include <immintrin.h>

namespace ascii_blocks {

constexpr ptrdiff_t BLOCK_BYTES = 16;

// The end of a copied ASCII run.
struct copied {
    const unsigned char *in;
    unsigned char *out;
};

// Whether sixteen bytes can be copied: ASCII, and in string mode, where a
// NUL ends the input, no NUL among them.
template <bool NUL_ENDS_INPUT>
[[gnu::always_inline]] inline bool is_copyable(__m128i bytes) {
    int stop = _mm_movemask_epi8(bytes);
    if constexpr (NUL_ENDS_INPUT)
        stop |= _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
    return stop == 0;
}

// Copies whole blocks of sixteen bytes from `in` while they are copyable
// and there is room for them.
template <bool NUL_ENDS_INPUT>
copied copy_run_sse2(const unsigned char *in, const unsigned char *in_end, unsigned char *out,
                     unsigned char *out_end) {
    while (in_end - in >= BLOCK_BYTES && out_end - out >= BLOCK_BYTES) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        if (!is_copyable<NUL_ENDS_INPUT>(bytes))
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
        in += BLOCK_BYTES;
        out += BLOCK_BYTES;
    }
    return {in, out};
}

// The same with 32-byte blocks, on processors that have AVX2; the last
// blocks of sixteen go the SSE2 way.
template <bool NUL_ENDS_INPUT>
__attribute__((target("avx2"))) copied copy_run_avx2(const unsigned char *in,
                                                     const unsigned char *in_end,
                                                     unsigned char *out, unsigned char *out_end) {
    constexpr ptrdiff_t WIDE_BYTES = 32;
    while (in_end - in >= WIDE_BYTES && out_end - out >= WIDE_BYTES) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
        int stop = _mm256_movemask_epi8(bytes);
        if constexpr (NUL_ENDS_INPUT)
            stop |= _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()));
        if (stop != 0)
            break;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), bytes);
        in += WIDE_BYTES;
        out += WIDE_BYTES;
    }
    return copy_run_sse2<NUL_ENDS_INPUT>(in, in_end, out, out_end);
}

using run_copier = copied (*)(const unsigned char *, const unsigned char *, unsigned char *,
                              unsigned char *);

// Chosen once, when the module is loaded.
template <bool NUL_ENDS_INPUT>
inline const run_copier copy_run = choose_fast_path_kernel<run_copier>(
    {copy_run_sse2<NUL_ENDS_INPUT>, copy_run_avx2<NUL_ENDS_INPUT>, fast_path_has_avx2});

// Copies the ASCII blocks at c->in; false when the first is not copyable
// or has no room.
template <bool NUL_ENDS_INPUT>
[[gnu::always_inline]] inline bool copy_blocks(fast_path::cursor *c) {
    const copied end = copy_run<NUL_ENDS_INPUT>(c->in, c->in_end, c->out, c->out_end);
    const bool copied_any = end.in != c->in;
    c->in = end.in;
    c->out = end.out;
    return copied_any;
}

} // namespace ascii_blocks

#endif
