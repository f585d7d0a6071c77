/*
 * Turns bytes into native 32-bit values with raw pointers, either widening each byte or looking
 * two-byte codes up in the caller's table. Neither loop checks the output room, so the caller must
 * provide four output bytes for each input byte.
 */
#include "bench/ceiling.h"

#include <bit>
#include <cstring>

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
            if (end - src < 2)
                break;
            // Lead and trail form the index, so A4 40 reads table[0xA440]. The index can reach
            // FFFF, hence the need for 65536 entries.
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
