// The dense index must agree with the binary search of the sorted table,
// which stays the source of truth, on every code of the grid.
#include "encodings/BIG5-HKSCS2004.h"
#include "encodings/big5hk_dense_index.h"
#include "tests/support/big5hk_bytes.h"

#include <gtest/gtest.h>

namespace {

TEST(Big5hkDenseIndex, AgreesWithTableSearchForEveryLeadAndTrail) {
    size_t mapped = 0;
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        for (unsigned trail = 0x00; trail <= 0xFF; ++trail) {
            const uint32_t dense = big5hk_dense_index[big5hk_dense_slot(
                static_cast<unsigned char>(lead), static_cast<unsigned char>(trail))];
            const bool is_code = icv_test::is_lead(lead) && icv_test::is_trail(trail);
            if (!is_code) {
                EXPECT_EQ(dense, 0u) << std::hex << lead << " " << trail;
                continue;
            }
            uint32_t ucs4 = 0;
            size_t ucs4_len = 0;
            const int found = big5hk_desc.inc_to_ucs4(&ucs4, &ucs4_len, lead << 8 | trail);
            EXPECT_EQ(dense, found > 0 ? ucs4 : 0u) << std::hex << lead << " " << trail;
            mapped += found > 0;
        }
    }
    EXPECT_EQ(mapped, 18279u);
}

} // namespace
