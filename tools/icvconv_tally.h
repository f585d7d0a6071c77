// What icvconv counts while it converts, to say at the end how many
// characters did not come through as themselves: U+FFFD written into a
// Unicode target for a code that the table maps to it, illegal input
// replaced by the replacement character, and input the target lacks
// (transliterated or replaced). The conversion itself is not affected.
#ifndef TOOLS_ICVCONV_TALLY_H
#define TOOLS_ICVCONV_TALLY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What icvconv knows of a Unicode codeset: how it writes U+FFFD, and where
// its characters end.
struct unicode_form {
    const char *name; // the canonical name
    std::string_view replacement_character;
    size_t unit_bytes; // every character's size, 0 when it varies
    // The length of the longest prefix of the n bytes that ends where a
    // character ends (or where an illegal sequence does).
    size_t (*whole_characters)(const char *data, size_t n);
};

// The form of a canonical codeset name, or nullptr when it is no Unicode
// codeset.
const unicode_form *unicode_form_of(const char *canonical_name);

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
    uint64_t fed_ = 0; // bytes fed so far
    std::string tail_; // the last pattern_.size() - 1 bytes fed
    uint64_t count_ = 0;
};

struct conversion_tally {
    uint64_t replacement_characters = 0; // U+FFFD written into a Unicode target
    uint64_t substituted = 0;            // illegal sequences replaced
    // One replacement did not fit the room measured for it, and the rest
    // went uncounted.
    bool substituted_at_least = false;
    uint64_t non_identical_bytes = 0; // input bytes the target lacks
    // Some conversion call that may have met input the target lacks ended
    // in an error, which leaves its count unknown.
    bool non_identical_at_least = false;
};

// What the target lacks becomes, as the converter's flags choose.
std::string non_identical_fate(uint32_t flags);

// The lines that tell the user about the tally on standard error.
void report_tally(const conversion_tally &tally, const unicode_form *source,
                  const std::string &target_name, uint32_t flags);

#endif
