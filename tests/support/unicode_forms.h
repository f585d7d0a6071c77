// The UTF-16 and UTF-32 forms as the tests write them: code units in a byte
// order, characters as units, and a UCS-4LE text re-encoded in a form.
#ifndef TESTS_SUPPORT_UNICODE_FORMS_H
#define TESTS_SUPPORT_UNICODE_FORMS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace icv_test {

struct unicode_form {
    const char *name; // as the C library's iconv names it
    size_t unit_bytes;
    bool little_endian;
    bool marked; // reads a byte-order mark, writes one first
};

inline const unicode_form UTF16LE{"UTF-16LE", 2, true, false};
inline const unicode_form UTF16BE{"UTF-16BE", 2, false, false};
inline const unicode_form UTF16{"UTF-16", 2, true, true};
inline const unicode_form UTF32BE{"UTF-32BE", 4, false, false};
inline const unicode_form UTF32{"UTF-32", 4, true, true};

// Code units as they are, surrogates or not, in the form's byte order.
inline std::string units_in(const unicode_form &form, const std::vector<uint32_t> &units,
                            bool little_endian) {
    std::string bytes;
    for (const uint32_t unit : units) {
        for (size_t i = 0; i < form.unit_bytes; ++i) {
            const size_t shift = 8 * (little_endian ? i : form.unit_bytes - 1 - i);
            bytes += static_cast<char>(unit >> shift);
        }
    }
    return bytes;
}

inline std::string units_in(const unicode_form &form, const std::vector<uint32_t> &units) {
    return units_in(form, units, form.little_endian);
}

// The code units of code points: a surrogate pair for each supplementary
// character in UTF-16.
inline std::vector<uint32_t> units_of(const unicode_form &form,
                                      const std::vector<uint32_t> &code_points) {
    std::vector<uint32_t> units;
    for (const uint32_t cp : code_points) {
        if (form.unit_bytes == 2 && cp >= 0x10000) {
            units.push_back(0xD800 + ((cp - 0x10000) >> 10));
            units.push_back(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            units.push_back(cp);
        }
    }
    return units;
}

inline std::string encoded_in(const unicode_form &form, const std::vector<uint32_t> &code_points) {
    return units_in(form, units_of(form, code_points));
}

// The byte-order mark the form writes first: none for the forms that name
// their order.
inline std::string mark_of(const unicode_form &form) {
    return form.marked ? units_in(form, {0xFEFF}) : "";
}

// A UCS-4LE text in the form, without a mark.
inline std::string from_ucs4le(const unicode_form &form, std::string_view ucs4le_text) {
    std::vector<uint32_t> code_points;
    for (size_t i = 0; i + 4 <= ucs4le_text.size(); i += 4) {
        const auto *b = reinterpret_cast<const unsigned char *>(ucs4le_text.data() + i);
        code_points.push_back(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
    }
    return encoded_in(form, code_points);
}

} // namespace icv_test

#endif
