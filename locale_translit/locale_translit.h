// Transliteration from the current locale's table: the replacements that
// the C library's LC_CTYPE data offers for a character, read at the moment
// of the call through nl_langinfo, so that setlocale and uselocale take
// effect as they do for the C library's own converters.
//
// A character may have several replacements, each of one or more
// characters; a target takes the first that it can represent whole. The
// transliteration library of our own design, when one is given, comes
// before them all.
#ifndef LOCALE_TRANSLIT_LOCALE_TRANSLIT_H
#define LOCALE_TRANSLIT_LOCALE_TRANSLIT_H

#include <cstddef>
#include <cstdint>

namespace locale_translit {

// The library's function: non-zero when out now holds *out_len bytes of
// UCS-4 values standing for the ucs4_len bytes of ucs4.
using library_function = int (*)(uint32_t *out, size_t *out_len, const uint32_t *ucs4,
                                 size_t ucs4_len);

// Whether the target represents every one of the n characters.
using representable_function = bool (*)(const uint32_t *chars, size_t n, void *target);

// The longest replacement handed out, in characters.
constexpr size_t REPLACEMENT_MAX = 64;

struct replacement {
    uint32_t chars[REPLACEMENT_MAX];
    size_t count; // 0 for a character that becomes nothing
};

// The first replacement of the character c that the target represents:
// the library's (when library is not null and has one), then the locale
// table's, in the table's order. False when there is none.
bool choose(uint32_t c, library_function library, representable_function representable,
            void *target, replacement *chosen);

// Whether the current locale's table has an entry for c at all.
bool has_entry(uint32_t c);

} // namespace locale_translit

#endif
