// Where a pair's input may be cut so that the pieces, each converted by a
// converter of its own from a fresh state, give what one converter gives
// for the whole: icvconv -j cuts a large file by these rules, and the Python
// package's cluster jobs cut theirs by the same. The rules come from the
// codeset registry's rows of the two codesets.
#ifndef TOOLS_SPLIT_RULES_H
#define TOOLS_SPLIT_RULES_H

#include "encodings/codesets.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Where a pair's input may be cut: at a multiple of unit bytes from the
// start, where the source's unit before the cut and the byte after it say
// that a character starts there with nothing held across.
struct split_rule {
    size_t unit;
    const codeset_row *source;
    // The target holds a letter for a mark that may follow it: the unit
    // before must be ASCII.
    bool after_ascii_only;
};

// The rule for a pair (by the framework's canonical names) under the
// converter's flags, or nullopt when the pair's state may cross every point
// (hex restoration, a byte-order mark that sets the order of the rest or is
// written at the start: see pair_past_start) or a codeset is not known.
std::optional<split_rule> split_rule_for(const std::string &from_canonical,
                                         const std::string &to_canonical, uint32_t flags);

// The pair that converts the pieces after the first, by canonical names: the
// pair itself, or, where the source's mark sets the byte order of the rest
// or the target writes a mark at its start (UTF-16, UTF-32), the codesets
// that read and write on as they do past the start, the source's by the
// mark that the input's first bytes hold (or its absence). The pieces are
// cut by that pair's rule; nullopt when no codeset reads or writes on so.
struct codeset_names_pair {
    std::string from;
    std::string to;
};
std::optional<codeset_names_pair> pair_past_start(const std::string &from_canonical,
                                                  const std::string &to_canonical,
                                                  const unsigned char *start, size_t n);

// The first split point of a window of n bytes, counted from its start,
// whose first unit is the one before the first candidate: a multiple of the
// unit from 1 unit on, or nullopt when there is none.
std::optional<size_t> first_split_point(const split_rule &rule, const unsigned char *window,
                                        size_t n);

#endif
