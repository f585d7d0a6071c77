// A stream converted in random small calls gives the same bytes and stops at
// the same place as one call with ample room, under each behaviour flag for
// illegal input. Without one, that place is the first illegal piece of the
// input; with one, only a lone lead byte at the end stops the stream. (Hex
// restoration holds incs between calls by design and is left out.)
#include "tests/module/boundary.h"
#include "tests/support/big5hk_text.h"
#include "tests/support/streaming.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace boundary;
using icv_test::big5hk_piece;
using icv_test::big5hk_piece_kind;

// Illegal pieces are rare, so that many streams run to their end and the
// rest stop at every kind of illegal input somewhere along the way.
constexpr icv_test::big5hk_mix RARELY_ILLEGAL = {.ascii = 500,
                                                 .mapped = 500,
                                                 .unmapped = 1,
                                                 .never_first = 1,
                                                 .bad_trail = 1,
                                                 .lead_at_end = 0.3};
// Illegal pieces are as frequent as the others, and a lead byte often ends
// the input.
constexpr icv_test::big5hk_mix ILLEGAL_HEAVY = {
    .ascii = 3, .mapped = 3, .unmapped = 2, .never_first = 2, .bad_trail = 2, .lead_at_end = 0.3};

struct streaming_case {
    const char *name;
    uint32_t flags;
    icv_test::big5hk_mix mix;
    size_t pieces; // of each stream
    unsigned streams;
    int splits; // random ways of cutting each stream
};

const streaming_case streaming_cases[] = {
    {"no flag", 0, RARELY_ILLEGAL, 150, 1000, 4},
    {"drop", FLAG_ILLEGAL_DROP, ILLEGAL_HEAVY, 30, 200, 1},
    {"substitute", FLAG_ILLEGAL_SUBST, ILLEGAL_HEAVY, 30, 200, 1},
    {"hex", FLAG_ILLEGAL_TO_HEX, ILLEGAL_HEAVY, 30, 200, 1},
};

void PrintTo(const streaming_case &c, std::ostream *os) {
    *os << c.name;
}

struct stop_point {
    size_t offset = 0;
    int error = 0;
};

bool is_illegal(big5hk_piece_kind kind) {
    return kind == big5hk_piece_kind::unmapped || kind == big5hk_piece_kind::never_first ||
           kind == big5hk_piece_kind::bad_trail;
}

// Where a conversion must stop, worked out from the pieces alone.
stop_point expected_stop(const std::vector<big5hk_piece> &pieces, bool illegal_policy) {
    stop_point stop;
    for (const big5hk_piece &p : pieces) {
        if (p.kind == big5hk_piece_kind::lead_at_end) {
            stop.error = EINVAL;
            return stop;
        }
        if (is_illegal(p.kind) && !illegal_policy) {
            stop.error = EILSEQ;
            return stop;
        }
        stop.offset += p.bytes.size();
    }
    return stop;
}

// Without a policy, every character before the stop is one of four bytes.
size_t characters_before_the_stop(const std::vector<big5hk_piece> &pieces) {
    size_t characters = 0;
    for (const big5hk_piece &p : pieces) {
        if (p.kind != big5hk_piece_kind::ascii && p.kind != big5hk_piece_kind::mapped)
            break;
        ++characters;
    }
    return characters;
}

class Streaming : public testing::TestWithParam<streaming_case> {};

TEST_P(Streaming, RandomCallSizesGiveTheOutputAndStopOfOneCall) {
    const streaming_case &c = GetParam();
    const icv_test::module &m = built_module();
    const icv_test::call_rules rules = icv_test::big5hk_ucs4le_rules(c.flags);
    for (unsigned seed = 1; seed <= c.streams; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const std::vector<big5hk_piece> pieces =
            icv_test::random_big5hk_pieces(rng, c.pieces, c.mix);
        const std::string input = icv_test::joined_bytes(pieces);

        const icv_test::stream_outcome whole = icv_test::convert_whole(m, c.flags, input, rules);
        const stop_point expected = expected_stop(pieces, rules.illegal_policy);
        ASSERT_EQ(whole.stop_offset, expected.offset);
        ASSERT_EQ(whole.error, expected.error);
        if (!rules.illegal_policy) {
            ASSERT_EQ(whole.output.size(), 4 * characters_before_the_stop(pieces));
        }

        for (int split = 0; split < c.splits; ++split)
            ASSERT_EQ(icv_test::convert_streamed(m, c.flags, input, rng, {}, rules), whole)
                << "split " << split;
    }
}

INSTANTIATE_TEST_SUITE_P(IllegalInputFlags, Streaming, testing::ValuesIn(streaming_cases),
                         case_name<streaming_case>);

} // namespace
