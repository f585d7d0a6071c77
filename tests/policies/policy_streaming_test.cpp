// The illegal-input policies under streaming: an input full of illegal
// sequences, fed in small windows with small output buffers, must give the
// output of one call with ample room. (Hex restoration holds incs between
// calls by design and is left out.)
#include "tests/policies/big5hk_module.h"
#include "tests/support/streaming.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Illegal pieces are as frequent as the others, and a lead byte often ends
// the input.
constexpr icv_test::big5hk_mix ILLEGAL_HEAVY = {
    .ascii = 3, .mapped = 3, .unmapped = 2, .never_first = 2, .bad_trail = 2, .lead_at_end = 0.3};

class PolicyStreaming : public testing::TestWithParam<uint32_t> {};

TEST_P(PolicyStreaming, ChunkedOutputEqualsOneShotOutput) {
    const uint32_t flags = GetParam();
    std::mt19937 rng(flags);
    for (int round = 0; round < 200; ++round) {
        const std::string input =
            icv_test::joined_bytes(icv_test::random_big5hk_pieces(rng, 30, ILLEGAL_HEAVY));
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(icv_test::convert_streamed(big5hk_module(), flags, input, rng),
                  icv_test::convert_whole(big5hk_module(), flags, input));
    }
}

INSTANTIATE_TEST_SUITE_P(IllegalFlags, PolicyStreaming,
                         testing::Values(FLAG_ILLEGAL_DROP, FLAG_ILLEGAL_SUBST,
                                         FLAG_ILLEGAL_TO_HEX),
                         [](const testing::TestParamInfo<uint32_t> &info) {
                             switch (info.param) {
                             case FLAG_ILLEGAL_DROP:
                                 return "Drop";
                             case FLAG_ILLEGAL_SUBST:
                                 return "Substitute";
                             default:
                                 return "Hex";
                             }
                         });

} // namespace
