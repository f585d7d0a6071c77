// UTF-16BE. The inc is the code point; the byte order is fixed, so the
// encoding keeps no private data. Surrogates, illegal sequences and cut-off
// input as for every UTF-16 and UTF-32 form (encodings/unicode_forms.h).
#include "encodings/UTF-16BE.h"

#include "encodings/unicode_forms.h"

using namespace unicode_forms;

constexpr encoding_desc utf16be_desc =
    form_descriptor(read_ordered_char<read_utf16, false>,
                    output_ordered_char<UTF16_UNIT_BYTES, utf16_units, false>, false);
