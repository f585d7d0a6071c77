// Text and conversions that the concurrency and handle-churn tests repeat:
// the same calls give the same bytes whichever thread makes them and however
// many handles came before.
#ifndef TESTS_CONCURRENCY_WORKLOAD_H
#define TESTS_CONCURRENCY_WORKLOAD_H

#include "tests/support/big5hk_text.h"
#include "tests/support/checked_call.h"
#include "tests/support/streaming.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace icv_workload {

// Mostly ASCII and two-byte characters, with some illegal bytes, codes
// without a mapping, NULs and hex sequences for restoration, so that every
// policy has work.
constexpr icv_test::big5hk_mix WORKLOAD_MIX = {.ascii = 46,
                                               .mapped = 45,
                                               .unmapped = 2,
                                               .never_first = 3,
                                               .bad_trail = 0,
                                               .hex_sequence = 4,
                                               .lead_at_end = 0};

// Deterministic text of at least `bytes` bytes.
inline std::string mixed_text(size_t bytes, uint32_t seed) {
    std::mt19937 rng(seed);
    return icv_test::random_big5hk_text(rng, bytes, WORKLOAD_MIX);
}

struct conversion_result {
    std::string output;
    size_t consumed = 0;
    int stop_error = 0;      // 0, or the errno that ended the conversion
    std::string broken_rule; // what a call did that no call may do; "" when none
    bool operator==(const conversion_result &) const = default;
};

// Converts `text` on `cd` in windows of `window` bytes with `room` bytes of
// output per call, each call checked, then flushes. A call that could make
// no progress is followed by one with a wider window or more room.
inline conversion_result
convert_in_chunks(const icv_test::module &m, void *cd, std::string_view text, size_t window,
                  size_t room, uint32_t flags,
                  icv_test::rules_for_flags rules_for = icv_test::big5hk_ucs4le_rules) {
    try {
        const icv_test::stream_outcome o = icv_test::convert_in_calls_on(
            m, cd, text, icv_test::fixed_sizes(window, room), rules_for(flags));
        return {o.output, o.stop_offset, o.error, ""};
    } catch (const icv_test::violation &v) {
        return {"", 0, 0, v.what()};
    }
}

// _icv_iconvstr of the whole text with ample room.
inline conversion_result convert_string(const icv_test::module &m, std::string_view text,
                                        uint32_t flags) {
    try {
        const icv_test::string_result r =
            icv_test::convert_string(m, text, flags, icv_test::ample_room(text.size()));
        return {r.output, text.size() - r.in_left, r.result == 0 ? 0 : r.error, ""};
    } catch (const icv_test::violation &v) {
        return {"", 0, 0, v.what()};
    }
}

} // namespace icv_workload

#endif
