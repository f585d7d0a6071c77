// What icvconv counts while it converts, to say at the end how many
// characters did not come through as themselves: U+FFFD written into a
// Unicode target for a code that the table maps to it, illegal input
// replaced by the replacement character, and input the target lacks
// (transliterated or replaced). The converter reports the last two; the
// conversion itself is not affected.
#ifndef TOOLS_ICVCONV_TALLY_H
#define TOOLS_ICVCONV_TALLY_H

#include "encodings/codesets.h"
#include "framework/icv.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The row of a codeset name that is a Unicode form, or nullptr.
const codeset_row *unicode_form_of(const std::string &name);

// Counts a byte pattern in a stream fed in pieces, at offsets that are
// multiples of a unit, across the boundaries between pieces.
class pattern_counter {
  public:
    pattern_counter(std::string_view pattern, size_t unit);
    void feed(const char *data, size_t n);
    uint64_t count() const { return count_; }

  private:
    bool aligned(uint64_t offset) const { return offset % unit_ == 0; }

    std::string pattern_;
    size_t unit_;
    size_t anchor_;    // the pattern's byte that is looked for first
    uint64_t fed_ = 0; // bytes fed so far
    std::string tail_; // the last pattern_.size() - 1 bytes fed
    uint64_t count_ = 0;
};

struct conversion_tally {
    uint64_t replacement_characters = 0; // U+FFFD written into a Unicode target
    uint64_t substituted = 0;            // illegal sequences replaced
    // The converter does not say how many it replaced: the rest went
    // uncounted.
    bool substituted_at_least = false;
    uint64_t non_identical_bytes = 0; // input bytes the target lacks
    // Some conversion call that may have met input the target lacks ended
    // in an error, and the converter does not say what it converted.
    bool non_identical_at_least = false;
};

// Keeps the tally of one converter's output and of what it reports.
class tally_keeper {
  public:
    // The source's form when its characters may be missing from the
    // target, the target's when U+FFFD in it stands for codes of the source
    // that the table maps to it; nullptr where nothing is counted.
    tally_keeper(const codeset_row *source_form, const codeset_row *target_form);

    // A conversion call gave `result`.
    void count_call(icv_t cd, size_t result);
    // Output a call wrote.
    void count_output(const char *data, size_t n);
    // What the converter replaced since it was flushed, before it is again.
    void count_substitutions(icv_t cd);
    // The tally of a later part of the input that another converter
    // converted.
    void add(const conversion_tally &later);
    conversion_tally tally() const;

  private:
    const codeset_row *source_form_;
    std::optional<pattern_counter> replacement_characters_;
    conversion_tally tally_;
    uint64_t later_replacement_characters_ = 0; // counted by converters of later parts
};

// What the target lacks becomes, as the converter's flags choose.
std::string non_identical_fate(uint32_t flags);

// The lines that tell the user about the tally on standard error.
void report_tally(const conversion_tally &tally, const codeset_row *source,
                  const std::string &target_name, uint32_t flags);

#endif
