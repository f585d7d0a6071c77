// Where a pair's input may be cut so that the pieces, each converted by a
// converter of its own from a fresh state, give what one converter gives
// for the whole: icvconv -j cuts a large file by these rules, and the Python
// package's cluster jobs cut theirs by the same.
#ifndef TOOLS_SPLIT_RULES_H
#define TOOLS_SPLIT_RULES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Where a pair's input may be cut: at a multiple of unit bytes from the
// start, where the unit before and the byte after say that a character
// starts there with nothing held across.
struct split_rule {
    size_t unit;
    bool (*starts_afresh)(const unsigned char *unit_before, unsigned char next);
};

// The rule for a pair (by the framework's canonical names) under the
// converter's flags, or nullptr when the pair's state may cross every point
// (hex restoration) or is not known.
const split_rule *split_rule_for(const std::string &from_canonical, const std::string &to_canonical,
                                 uint32_t flags);

// The first split point of a window of n bytes, counted from its start,
// whose first unit is the one before the first candidate: a multiple of the
// unit from 1 unit on, or nullopt when there is none.
std::optional<size_t> first_split_point(const split_rule &rule, const unsigned char *window,
                                        size_t n);

#endif
