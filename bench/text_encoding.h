// The encodings that the benchmark's pairs convert between, and how a
// character, an ASCII byte or a stretch of text looks in each.
#ifndef BENCH_TEXT_ENCODING_H
#define BENCH_TEXT_ENCODING_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bench {

enum class text_encoding { big5hkscs, ucs4le, utf8, utf16le };

// As the report shows it.
const char *display_name(text_encoding e);
// The canonical name, as in the file names of the modules.
const char *module_name(text_encoding e);
// The C library's iconv name.
const char *libc_name(text_encoding e);
// ICU's converter: ibm-1375 for BIG5-HKSCS, ICU's own Unicode converters else.
const char *icu_name(text_encoding e);

// One character of the corpora: its code point and its BIG5-HKSCS code,
// which for ASCII is the code point itself.
struct character {
    uint32_t code_point;
    uint16_t big5;
};

void append_character(text_encoding e, character c, std::vector<unsigned char> &out);

// An ASCII character (a replacement or a hex spelling) in the encoding.
void append_ascii(text_encoding e, unsigned char ascii, std::vector<unsigned char> &out);

// The bytes of the character that starts well-formed text.
size_t character_length(text_encoding e, std::span<const unsigned char> text);

// The longest prefix of well-formed text that ends on a character boundary
// and holds at most max_bytes and at most max_characters.
struct text_prefix {
    size_t bytes;
    size_t characters;
};
text_prefix whole_character_prefix(text_encoding e, std::span<const unsigned char> text,
                                   size_t max_bytes, size_t max_characters);

// Code points for UCS-4LE, the bytes in hex for the others.
std::string shown(text_encoding e, std::span<const unsigned char> bytes);

} // namespace bench

#endif
