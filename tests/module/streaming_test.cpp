// A stream converted in random small calls gives the same bytes and stops at
// the same place as one call with ample room; with no behaviour flags that
// place is the first illegal piece of the input.
#include "tests/module/boundary.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace boundary;
using icv_test::big5hk_piece;
using icv_test::big5hk_piece_kind;

// Illegal pieces are rare, so that many streams run to their end and the
// rest stop at every kind of illegal input somewhere along the way.
const icv_test::big5hk_mix rarely_illegal = {.ascii = 500,
                                             .mapped = 500,
                                             .unmapped = 1,
                                             .never_first = 1,
                                             .bad_trail = 1,
                                             .lead_at_end = 0.3};

struct stop_point {
    size_t offset = 0;
    int error = 0;
    size_t output_bytes = 0;
};

// Where a conversion without behaviour flags must stop, worked out from the
// pieces alone: every character before the stop is one of four bytes.
stop_point expected_stop(const std::vector<big5hk_piece> &pieces) {
    stop_point stop;
    for (const big5hk_piece &p : pieces) {
        switch (p.kind) {
        case big5hk_piece_kind::ascii:
        case big5hk_piece_kind::mapped:
            stop.offset += p.bytes.size();
            stop.output_bytes += 4;
            continue;
        case big5hk_piece_kind::lead_at_end:
            stop.error = EINVAL;
            return stop;
        default:
            stop.error = EILSEQ;
            return stop;
        }
    }
    return stop;
}

TEST(Streaming, RandomCallSizesGiveTheOutputAndStopOfOneCall) {
    const icv_test::module &m = built_module();
    constexpr int STREAMS = 1000;
    constexpr int SPLITS_PER_STREAM = 4;
    for (unsigned seed = 1; seed <= STREAMS; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const std::vector<big5hk_piece> pieces =
            icv_test::random_big5hk_pieces(rng, 150, rarely_illegal);
        const std::string input = icv_test::joined_bytes(pieces);

        const icv_test::stream_outcome whole = icv_test::convert_whole(m, 0, input);
        const stop_point expected = expected_stop(pieces);
        ASSERT_EQ(whole.stop_offset, expected.offset);
        ASSERT_EQ(whole.error, expected.error);
        ASSERT_EQ(whole.output.size(), expected.output_bytes);

        for (int split = 0; split < SPLITS_PER_STREAM; ++split)
            ASSERT_EQ(icv_test::convert_streamed(m, 0, input, rng), whole) << "split " << split;
    }
}

} // namespace
