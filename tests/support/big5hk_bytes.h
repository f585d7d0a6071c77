// The byte classes of BIG5-HKSCS:2004 that tests reason with: a lead byte
// begins a two-byte code, a trail byte may follow it, and 80 and FF begin
// nothing.
#ifndef TESTS_SUPPORT_BIG5HK_BYTES_H
#define TESTS_SUPPORT_BIG5HK_BYTES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace icv_test {

constexpr bool is_lead(unsigned byte) {
    return byte >= 0x81 && byte <= 0xFE;
}

constexpr bool is_trail(unsigned byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE);
}

// Each lead has this many trails, so a row of the code grid this many cells.
constexpr size_t TRAILS_PER_LEAD = 157;

// The n-th trail byte (n below TRAILS_PER_LEAD), in byte order.
constexpr unsigned char trail_byte(size_t n) {
    constexpr size_t LOW_TRAILS = 0x7E - 0x40 + 1;
    return static_cast<unsigned char>(n < LOW_TRAILS ? 0x40 + n : 0xA1 + (n - LOW_TRAILS));
}

// Every two-byte code of the grid, each lead with each trail, in order.
inline std::vector<uint32_t> big5hk_grid_codes() {
    std::vector<uint32_t> codes;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (size_t n = 0; n < TRAILS_PER_LEAD; ++n)
            codes.push_back(lead << 8 | trail_byte(n));
    return codes;
}

} // namespace icv_test

#endif
