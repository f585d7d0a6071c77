// UTF-32BE. The inc is the code point; the byte order is fixed, so the
// encoding keeps no private data. Surrogates, illegal sequences and cut-off
// input as for every UTF-16 and UTF-32 form (encodings/unicode_forms.h).
#include "encodings/UTF-32BE.h"

#include "encodings/unicode_forms.h"

using namespace unicode_forms;

constexpr encoding_desc utf32be_desc =
    form_descriptor(read_ordered_char<read_utf32, false>,
                    output_ordered_char<UTF32_UNIT_BYTES, utf32_units, false>, false);
