/*
 * Turns bytes into little-endian 32-bit values, four output bytes for each character. Two of the
 * loops widen each byte unchecked, one plainly and one with AVX2; the third also looks up two-byte
 * codes and may stop early. None of them looks at the size of the output area, so the caller must
 * provide four bytes of room per input byte.
 */
#include "bench/ceiling.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace bench {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the ceiling loops store UCS-4LE as native 32-bit values");

constexpr size_t UCS4_BYTES = 4;

} // namespace

size_t widen_ascii(input_bytes in, output_area out) {
    auto *dst = out.data();
    for (unsigned char b : in) {
        const uint32_t value = b;
        std::memcpy(dst, &value, UCS4_BYTES);
        dst += UCS4_BYTES;
    }
    return in.size() * UCS4_BYTES;
}

#if defined(__x86_64__)
// Ask this before calling widen_ascii_avx2, which on x86-64 executes AVX2 instructions without
// checking for them.
bool widens_with_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// Eight bytes at a time into eight 32-bit lanes; the last bytes one by one.
__attribute__((target("avx2"))) size_t widen_ascii_avx2(input_bytes in, output_area out) {
    constexpr size_t LANES = 8;
    const unsigned char *src = in.data();
    unsigned char *dst = out.data();
    size_t i = 0;
    // For 19 bytes, two rounds cover 0 to 15 and the tail loop 16 to 18, so no load or store
    // passes the end.
    for (; i + LANES <= in.size(); i += LANES) {
        const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i * UCS4_BYTES),
                            _mm256_cvtepu8_epi32(eight));
    }
    for (; i < in.size(); ++i) {
        const uint32_t value = src[i];
        std::memcpy(dst + i * UCS4_BYTES, &value, UCS4_BYTES);
    }
    return in.size() * UCS4_BYTES;
}
#else
bool widens_with_avx2() {
    return false;
}

size_t widen_ascii_avx2(input_bytes in, output_area out) {
    return widen_ascii(in, out);
}
#endif

size_t decode_with_dense_table(const std::vector<uint32_t> &table, input_bytes in,
                               output_area out) {
    const unsigned char *src = in.data();
    const unsigned char *const end = src + in.size();
    unsigned char *dst = out.data();
    while (src != end) {
        uint32_t value = *src;
        if (value < 0x80) {
            ++src;
        } else {
            // A lead byte with nothing after it ends the loop, which keeps src[1] within the
            // input.
            if (end - src < 2)
                break;
            // Bytes A4 40 give index A440; the table needs all 65536 entries, since no index is
            // checked.
            value = table[value << 8 | src[1]];
            if (value == 0)
                break;
            src += 2;
        }
        std::memcpy(dst, &value, UCS4_BYTES);
        dst += UCS4_BYTES;
    }
    return static_cast<size_t>(dst - out.data());
}

} // namespace bench
