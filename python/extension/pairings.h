// The conversions the Python package runs: the four modules' pairs, wired
// as their pairing sources wire them, and two that only the codec uses.
//
// The codec decodes into UCS-4LE and encodes from it, because a Python str
// is a sequence of code points. Its strict encoder writes through the
// stopping target, which ends a call at a character that BIG5-HKSCS:2004
// lacks instead of replacing it, and its "replace" decoder writes U+FFFD,
// Python's replacement character, for each illegal sequence.
#ifndef PYTHON_EXTENSION_PAIRINGS_H
#define PYTHON_EXTENSION_PAIRINGS_H

#include "generic_iconv/generic_iconv.h"

#include <cstddef>
#include <string_view>

struct pairing {
    const char *from; // canonical codeset names, as the framework gives them
    const char *to;
    const encoding_desc *from_enc;
    const encoding_desc *to_enc;
    const compose_item *composition; // composed on input; null for none
    size_t composition_len;
    // The target is the stopping target, whose private record the
    // converter provides.
    bool stops_at_unrepresentable;
};

enum class pairing_id {
    big5hk_to_ucs4le,
    big5hk_to_utf8,
    ucs4le_to_big5hk,
    utf8_to_big5hk,
    big5hk_to_ucs4le_replacing, // illegal input substituted by U+FFFD
    ucs4le_to_big5hk_stopping,  // stops at a character without a code
};
constexpr size_t PAIRING_COUNT = 6;

const pairing &pairing_of(pairing_id id);

// The module pair from one canonical codeset to another, or false.
bool module_pairing(std::string_view from, std::string_view to, pairing_id *id);

#endif
