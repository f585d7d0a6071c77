// Small encodings that exist only to drive the engine down the paths that the
// module's own pair never takes: a target that cannot represent everything,
// composed keys, a stateful encoding, replacement strings of two characters.
// The test pairings combine them; the tests see them only through the built
// modules.
//
// test_dbcs_desc — a source. Bytes 00-7F are one-byte characters; a byte
//   80-FE leads a two-byte character and takes any byte after it; FF is
//   illegal. The inc is the bytes as a big-endian number and stands for the
//   UCS-4 value of the same number (A4 40 is U+A440). A composed key
//   composed_key(c) stands for the character c.
// test_ascii_desc — a target that represents U+0000-U+007F, one byte each,
//   and turns U+E000-U+E0FF into the composed keys private_use_key(n).
//   Its replacement is "?".
// test_ascii_two_marks_desc — the same target with the replacement "?!".
// test_ascii_keyed_mark_desc — the same target whose replacement is the
//   composed key private_use_key(0xFF) followed by "?".
// test_wide_desc — a target that represents every UCS-4 value but the block
//   U+A400-U+A4FF (where the test's two-byte characters are), written as its
//   low byte. Whatever a transliteration library leaves in its output array
//   is thus representable, and an engine that read past the array would not
//   be stopped by the first unrepresentable value.
// test_shift_desc — a stateful 7-bit encoding for same-encoding pairs: SO
//   (0E) and SI (0F) switch between the plain and the shifted set and stand
//   for no character; a byte 01-7F read in the shifted set is the inc
//   0x80 | byte, which has no UCS-4 value. The writer emits SO or SI when the
//   next inc needs the other set, and the closing sequence is SI when the
//   shifted set is active.
#ifndef TESTS_ENGINE_TEST_ENCODINGS_H
#define TESTS_ENGINE_TEST_ENCODINGS_H

#include "generic_iconv/generic_iconv.h"

extern const encoding_desc test_dbcs_desc;
extern const encoding_desc test_ascii_desc;
extern const encoding_desc test_ascii_two_marks_desc;
extern const encoding_desc test_ascii_keyed_mark_desc;
extern const encoding_desc test_wide_desc;
extern const encoding_desc test_shift_desc;

// The source inc that composition on input yields for the ASCII character c.
constexpr inc composed_key(char c) {
    return COMPOSED_KEY_MIN | static_cast<unsigned char>(c);
}

// The target inc that test_ascii_desc gives the private-use character U+E000 + n.
constexpr inc private_use_key(unsigned n) {
    return COMPOSED_KEY_MIN | (n & 0xFF);
}
constexpr uint32_t PRIVATE_USE_BASE = 0xE000;

constexpr unsigned char SHIFT_OUT = 0x0E;
constexpr unsigned char SHIFT_IN = 0x0F;

#endif
