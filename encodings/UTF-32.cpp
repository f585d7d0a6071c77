// UTF-32. The inc is the code point. The first code unit after a reset
// gives the byte order when it is a mark (FF FE 00 00 or 00 00 FE FF), and
// then stands for no character; otherwise the input is read little-endian,
// as the C library's iconv and Python read this form without a mark,
// although Unicode's default is big-endian. A U+FEFF after the first unit is
// a character, ZERO WIDTH NO-BREAK SPACE, as there. The writer writes
// little-endian, with one mark before the first character after a reset as
// the C library does, and so nothing at all for empty output. Surrogates,
// illegal sequences and cut-off input as for every UTF-16 and UTF-32 form
// (encodings/unicode_forms.h).
#include "encodings/UTF-32.h"

#include "encodings/unicode_forms.h"

using namespace unicode_forms;

constexpr encoding_desc utf32_desc =
    form_descriptor(read_marked_char<UTF32_UNIT_BYTES, read_utf32>,
                    output_marked_char<UTF32_UNIT_BYTES, utf32_units>, true);
