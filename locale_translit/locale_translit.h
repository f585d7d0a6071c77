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

// The current locale's table, as nl_langinfo gives it at the moment it is
// taken; valid until the locale changes.
class table {
  public:
    static table current();

    // Whether the table has an entry for the character c alone.
    bool has_entry(uint32_t c) const { return find(c) != size_; }

    // The first replacement of the character c that the target represents:
    // the library's (when library is not null and has one), then the
    // table's, in the table's order. False when there is none.
    bool choose(uint32_t c, library_function library, representable_function representable,
                void *target, replacement *chosen) const;

    // The entries, for a caller that keeps an index of them: the character
    // of entry i, or 0 when the entry is a sequence of several.
    uint32_t entries() const { return size_; }
    uint32_t single_character(uint32_t i) const;

    // Whether both were taken from the same locale data.
    bool operator==(const table &other) const {
        return size_ == other.size_ && from_tbl_ == other.from_tbl_ && to_tbl_ == other.to_tbl_;
    }

  private:
    uint32_t find(uint32_t c) const;
    int compare_entry(uint32_t i, uint32_t c) const;

    // Entry i's character sequence starts at from_tbl_[from_idx_[i]] and
    // ends at a 0; its replacements start at to_tbl_[to_idx_[i]], each
    // ending at a 0, the last followed by another 0. The entries are sorted
    // by their sequences.
    uint32_t size_ = 0;
    const uint32_t *from_idx_ = nullptr;
    const uint32_t *from_tbl_ = nullptr;
    const uint32_t *to_idx_ = nullptr;
    const uint32_t *to_tbl_ = nullptr;
};

} // namespace locale_translit

#endif
