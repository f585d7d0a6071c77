// Named rows of conversion cases, each run the ways a caller may feed it:
// in one call with ample room, split in two at every input index, one byte
// a call (a character cut off at a call's end widens the next call), and with
// output buffers one byte short of the output, exactly as large and one byte
// larger, the caller going on after E2BIG with what was not consumed. Every
// way must give the one-shot's output and stop. A row's output includes
// what the closing flush writes.
//
// A row in string mode runs one-shot only: a one-shot string conversion is
// one call by its nature.
#ifndef TESTS_SUPPORT_CONVERSION_ROWS_H
#define TESTS_SUPPORT_CONVERSION_ROWS_H

#include "tests/support/checked_call.h"
#include "tests/support/streaming.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace icv_test {

struct conversion_row {
    const char *name;
    std::string input;
    uint32_t flags; // given to _icv_open_attr
    std::string output;
    size_t stop;   // input bytes consumed in all
    int error = 0; // 0: everything converted and flushed; else EILSEQ or EINVAL
    bool string_mode = false;
};

// Runs the row every way, each of which must give the row's outcome.
void expect_row(const module &m, const conversion_row &row,
                rules_for_flags rules = big5hk_ucs4le_rules);

// Runs `input` every way, each of which must give what the one call with
// ample room gives.
void expect_one_shot_outcome_every_way(const module &m, uint32_t flags, std::string_view input,
                                       rules_for_flags rules = big5hk_ucs4le_rules);

} // namespace icv_test

#endif
