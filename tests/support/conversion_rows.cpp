/*
 * Checks that a conversion gives the same outcome however its input and output room are divided
 * over calls. Each way of feeding the converter is a named closure; a list of them is built for
 * one input, then run in turn and compared with an expected outcome. That outcome comes either
 * from a row's stated values or from the one-shot call itself. A mismatch or a thrown violation
 * becomes a test failure labelled with the way's name.
 */
#include "tests/support/conversion_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace icv_test {

namespace {

// The closures hold the module by reference and the input as a view, so both must outlive the call
// to `convert`; the rules are copied in.
struct way {
    std::string name;
    std::function<stream_outcome()> convert;
};

// The input up to `index` first, then the rest, with ample room.
way split_at(const module &m, uint32_t flags, std::string_view input, size_t index,
             const call_rules &rules) {
    return {"split at " + std::to_string(index), [&m, flags, input, index, rules] {
                return convert_in_calls(m, flags, input,
                                        split_in_two(index, ample_room(input.size())), rules);
            }};
}

// One byte a call, and as many more as it takes to complete a character cut
// off by the end of the call's input, with ample room.
way byte_by_byte(const module &m, uint32_t flags, std::string_view input, const call_rules &rules) {
    return {"one byte a call", [&m, flags, input, rules] {
                return convert_in_calls(m, flags, input, fixed_sizes(1, ample_room(input.size())),
                                        rules);
            }};
}

// Every call is given a buffer of `room` bytes, as a caller that empties its
// one buffer after each call does.
way buffers_of(const module &m, uint32_t flags, std::string_view input, size_t room,
               const call_rules &rules) {
    return {"buffers of " + std::to_string(room) + " bytes", [&m, flags, input, room, rules] {
                return convert_in_calls(m, flags, input, fixed_sizes(SIZE_MAX, room), rules);
            }};
}

// `output_bytes` is the size of the whole expected output. For 6 bytes the buffers are 5, 6 and 7
// bytes; for none they are 0 and 1.
std::vector<way> ways_beyond_one_shot(const module &m, uint32_t flags, std::string_view input,
                                      const call_rules &rules, size_t output_bytes) {
    std::vector<way> ways;
    if (rules.string_mode)
        return ways;
    // Both ends are included, so the first or the second part may be empty; an empty input still
    // gets one split, at 0.
    for (size_t index = 0; index <= input.size(); ++index)
        ways.push_back(split_at(m, flags, input, index, rules));
    ways.push_back(byte_by_byte(m, flags, input, rules));
    // Without this test, 0 - 1 would wrap round to SIZE_MAX.
    if (output_bytes != 0)
        ways.push_back(buffers_of(m, flags, input, output_bytes - 1, rules));
    ways.push_back(buffers_of(m, flags, input, output_bytes, rules));
    ways.push_back(buffers_of(m, flags, input, output_bytes + 1, rules));
    return ways;
}

void expect_every_way(const module &m, uint32_t flags, std::string_view input,
                      const call_rules &rules, const stream_outcome &expected) {
    for (const way &w : ways_beyond_one_shot(m, flags, input, rules, expected.output.size())) {
        // Caught inside the loop, so a violation in one way does not keep the rest from running.
        try {
            EXPECT_EQ(w.convert(), expected) << w.name;
        } catch (const violation &v) {
            ADD_FAILURE() << w.name << ": " << v.what();
        }
    }
}

call_rules rules_of(rules_for_flags rules, uint32_t flags, bool string_mode) {
    call_rules r = rules(flags);
    // Set after `rules(flags)`, so the caller's choice replaces whatever the rules function put
    // there.
    r.string_mode = string_mode;
    return r;
}

} // namespace

void expect_row(const module &m, const conversion_row &row, rules_for_flags rules) {
    SCOPED_TRACE(row.name);
    const call_rules r = rules_of(rules, row.flags, row.string_mode);
    const stream_outcome expected{row.output, row.stop, row.error};
    try {
        EXPECT_EQ(convert_whole(m, row.flags, row.input, r), expected) << "one-shot";
    } catch (const violation &v) {
        ADD_FAILURE() << "one-shot: " << v.what();
    }
    // Runs even when the one-shot failed, since the expected outcome comes from the row.
    expect_every_way(m, row.flags, row.input, r, expected);
}

void expect_one_shot_outcome_every_way(const module &m, uint32_t flags, std::string_view input,
                                       rules_for_flags rules) {
    const call_rules r = rules_of(rules, flags, false);
    stream_outcome one_shot;
    try {
        one_shot = convert_whole(m, flags, input, r);
    } catch (const violation &v) {
        ADD_FAILURE() << "one-shot: " << v.what();
        // With no one-shot outcome there is nothing to compare the other ways with.
        return;
    }
    expect_every_way(m, flags, input, r, one_shot);
}

} // namespace icv_test
