// The conversions the Python package runs: the modules' pairs, wired as
// their pairing sources wire them from their lines of modules/pairs.cmake
// (the build generates the table from the same lines), and two that only
// the codec uses.
//
// The codec decodes into UCS-4LE and encodes from it, because a Python str
// is a sequence of code points. Its strict encoder writes through the
// stopping target, which ends a call at a character that BIG5-HKSCS:2004
// lacks instead of replacing it, and its "replace" decoder writes U+FFFD,
// Python's replacement character, for each illegal sequence.
#ifndef PYTHON_EXTENSION_PAIRINGS_H
#define PYTHON_EXTENSION_PAIRINGS_H

#include "generic_iconv/generic_iconv.h"
#include "generic_iconv/iconv_common_impl.h"

#include <cstddef>
#include <span>
#include <string_view>

struct pairing {
    const char *from; // canonical codeset names, as the framework gives them
    const char *to;
    const encoding_desc *from_enc;
    const encoding_desc *to_enc;
    pairing_setup setup; // the fields beyond the descriptors; null for none
    // The target is the stopping target, whose private record the
    // converter provides.
    bool stops_at_unrepresentable;
};

// Every module's pair, in the order of the manifest.
std::span<const pairing> module_pairings();

// The module pair from one canonical codeset to another, or nullptr.
const pairing *module_pairing(std::string_view from, std::string_view to);

enum class codec_pairing {
    big5hk_to_ucs4le,
    ucs4le_to_big5hk,
    big5hk_to_ucs4le_replacing, // illegal input substituted by U+FFFD
    ucs4le_to_big5hk_stopping,  // stops at a character without a code
};

// The first two are the modules' own pairs.
const pairing &pairing_of(codec_pairing which);

// The targets of the codec's own two, which the modules' fast paths serve
// too: the U+FFFD target writes characters exactly as ucs4le_desc does, and
// the stopping target as big5hk_desc does, each differing only in what
// takes the place of a character the fast path leaves to the plain route.
extern const encoding_desc ucs4le_replacing_desc;

#endif
