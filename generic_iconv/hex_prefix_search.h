// Where in a call's input a hex sequence may begin, so that under hex
// restoration the fast path may convert all that comes before.
//
// A look-ahead from a character finds a sequence, or holds what it read for
// the next call, only where a whole prefix follows from it, or where the
// input ends (or a character is cut off) before the prefix is complete.
// Everywhere else it is refuted, and the character is converted as
// ordinary, as the fast path converts it.
//
// The search needs to know how the source writes ASCII: each ASCII
// character as its own byte followed by zero bytes, a unit of a fixed size
// (one byte for BIG5-HKSCS and UTF-8, four for UCS-4LE). A prefix, four
// ASCII characters, then stands in the input as a fixed string of bytes; a
// string found that is no prefix of characters (its first byte the trail of
// a two-byte character) only ends the fast path early. Near the end of the
// input, where a prefix may be cut off, any byte of a prefix's first
// character is a place where a sequence may begin.
#ifndef GENERIC_ICONV_HEX_PREFIX_SEARCH_H
#define GENERIC_ICONV_HEX_PREFIX_SEARCH_H

#include "generic_iconv/generic_iconv.h"

#include <cstddef>

class hex_prefix_search {
  public:
    // For the prefixes the handle restores, in the input of one call.
    hex_prefix_search(const generic_iconv_state *st, size_t ascii_unit_bytes, const char *in,
                      size_t len);

    // Whether the handle's prefixes and the unit allow a search at all.
    static bool can_search(const generic_iconv_state *st, size_t ascii_unit_bytes);

    // The input from `at` on in which no sequence begins, for a fast path
    // with `room` bytes of output: up to the next place where one may, or
    // up to as far as the search has looked. Places are found once each,
    // as the call passes the one before, so that a call searches its input
    // once.
    struct free_input {
        size_t bytes;
        bool ends_at_place; // false: the search goes on from its end
    };
    free_input before_next(const char *at, size_t room);

  private:
    static constexpr size_t PREFIX_CHARACTERS = 4;
    static constexpr size_t LARGEST_UNIT_BYTES = 4;
    static constexpr size_t SEARCH_AHEAD_BYTES = 16 * 1024;

    struct prefix {
        unsigned char bytes[PREFIX_CHARACTERS * LARGEST_UNIT_BYTES];
        size_t len;
    };

    bool starts_prefix(const char *at) const;
    const char *find_prefix(const char *at, const char *until) const;
    const char *find_first_character_in_tail(const char *at) const;

    size_t unit_bytes_;
    const char *end_;
    const char *tail_; // from here on a prefix may be cut off by the end
    prefix prefixes_[2];
    size_t count_;
    const char *next_prefix_;    // null until searched; searched_until_ when none there
    const char *searched_until_; // how far the search for next_prefix_ looked
    const char *next_in_tail_;   // null until searched
};

#endif
