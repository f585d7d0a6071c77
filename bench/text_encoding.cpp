/*
 * Writes characters into byte vectors in four encodings, finds character boundaries in such text,
 * and supplies the name each encoding goes by for the report, the modules, the C library and ICU.
 * Writing goes through append_character, which picks the byte layout and appends to the caller's
 * vector. Measuring goes the other way: character_length reads a character's size from its leading
 * bytes, and whole_character_prefix adds up those steps. Both rely on non-empty, well-formed text
 * at a character start, and no state is kept between calls.
 */
#include "bench/text_encoding.h"

#include <cstdio>

namespace bench {

namespace {

constexpr size_t UCS4_BYTES = 4;
constexpr size_t UTF16_UNIT_BYTES = 2;
constexpr uint32_t FIRST_BEYOND_BMP = 0x10000;

void append_utf8(uint32_t code_point, std::vector<unsigned char> &out) {
    auto byte = [](uint32_t value) { return static_cast<unsigned char>(value); };
    if (code_point < 0x80) {
        out.push_back(byte(code_point));
    } else if (code_point < 0x800) {
        // Shifts bind tighter than & and |, so U+00E9 gives C0|03 and 80|29, the bytes C3 A9.
        out.insert(out.end(), {byte(0xC0 | code_point >> 6), byte(0x80 | (code_point & 0x3F))});
    } else if (code_point < 0x10000) {
        out.insert(out.end(), {byte(0xE0 | code_point >> 12), byte(0x80 | (code_point >> 6 & 0x3F)),
                               byte(0x80 | (code_point & 0x3F))});
    } else {
        out.insert(out.end(),
                   {byte(0xF0 | code_point >> 18), byte(0x80 | (code_point >> 12 & 0x3F)),
                    byte(0x80 | (code_point >> 6 & 0x3F)), byte(0x80 | (code_point & 0x3F))});
    }
}

void append_utf16le_unit(uint32_t unit, std::vector<unsigned char> &out) {
    out.insert(out.end(),
               {static_cast<unsigned char>(unit), static_cast<unsigned char>(unit >> 8)});
}

void append_utf16le(uint32_t code_point, std::vector<unsigned char> &out) {
    if (code_point < FIRST_BEYOND_BMP) {
        append_utf16le_unit(code_point, out);
        return;
    }
    // The 20 bits left after the subtraction split into two halves of ten: U+20021 gives offset
    // 10021, units D840 and DC21, bytes 40 D8 21 DC.
    const uint32_t offset = code_point - FIRST_BEYOND_BMP;
    append_utf16le_unit(0xD800 | offset >> 10, out);
    append_utf16le_unit(0xDC00 | (offset & 0x3FF), out);
}

// A high surrogate's second byte, the first unit of a pair.
bool starts_surrogate_pair(std::span<const unsigned char> text) {
    // Needs two bytes. The mask accepts D8-DB and rejects the DC-DF of a low surrogate.
    return (text[1] & 0xFC) == 0xD8;
}

// Holds for lead bytes only: a continuation byte such as 85 would count as 2.
size_t utf8_length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

} // namespace

const char *display_name(text_encoding e) {
    switch (e) {
    case text_encoding::big5hkscs:
        return "BIG5-HKSCS:2004";
    case text_encoding::ucs4le:
        return "UCS-4LE";
    case text_encoding::utf16le:
        return "UTF-16LE";
    // UTF-8 takes the default branch in every switch here, so a new enumerator is treated as UTF-8
    // until it gets its own case.
    default:
        return "UTF-8";
    }
}

const char *module_name(text_encoding e) {
    switch (e) {
    case text_encoding::big5hkscs:
        return "BIG5-HKSCS2004";
    case text_encoding::ucs4le:
        return "UCS-4LE";
    case text_encoding::utf16le:
        return "UTF-16LE";
    default:
        return "UTF-8";
    }
}

const char *libc_name(text_encoding e) {
    switch (e) {
    case text_encoding::big5hkscs:
        return "BIG5-HKSCS";
    case text_encoding::ucs4le:
        return "UCS-4LE";
    case text_encoding::utf16le:
        return "UTF-16LE";
    default:
        return "UTF-8";
    }
}

const char *icu_name(text_encoding e) {
    switch (e) {
    case text_encoding::big5hkscs:
        return "ibm-1375";
    case text_encoding::ucs4le:
        return "UTF-32LE";
    case text_encoding::utf16le:
        return "UTF-16LE";
    default:
        return "UTF-8";
    }
}

void append_character(text_encoding e, character c, std::vector<unsigned char> &out) {
    switch (e) {
    case text_encoding::big5hkscs:
        if (c.big5 < 0x80)
            out.push_back(static_cast<unsigned char>(c.big5));
        else
            out.insert(out.end(), {static_cast<unsigned char>(c.big5 >> 8),
                                   static_cast<unsigned char>(c.big5)});
        return;
    case text_encoding::ucs4le:
        // Least significant byte first: U+20021 becomes 21 00 02 00.
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<unsigned char>(c.code_point >> shift));
        return;
    case text_encoding::utf16le:
        append_utf16le(c.code_point, out);
        return;
    default:
        append_utf8(c.code_point, out);
    }
}

void append_ascii(text_encoding e, unsigned char ascii, std::vector<unsigned char> &out) {
    // The value fills both fields, so it works whichever one the encoding reads: 41 becomes 41 00
    // in UTF-16LE.
    append_character(e, {ascii, ascii}, out);
}

size_t character_length(text_encoding e, std::span<const unsigned char> text) {
    switch (e) {
    case text_encoding::big5hkscs:
        return text[0] >= 0x81 ? 2 : 1;
    case text_encoding::ucs4le:
        return UCS4_BYTES;
    case text_encoding::utf16le:
        return starts_surrogate_pair(text) ? 2 * UTF16_UNIT_BYTES : UTF16_UNIT_BYTES;
    default:
        return utf8_length(text[0]);
    }
}

text_prefix whole_character_prefix(text_encoding e, std::span<const unsigned char> text,
                                   size_t max_bytes, size_t max_characters) {
    text_prefix prefix{0, 0};
    while (prefix.bytes < text.size() && prefix.characters < max_characters) {
        const size_t step = character_length(e, text.subspan(prefix.bytes));
        // Tested before adding, so a character that would cross the limit is left out whole: with
        // max_bytes 5, UCS-4LE text stops at 4 bytes and one character.
        if (prefix.bytes + step > max_bytes)
            break;
        prefix.bytes += step;
        ++prefix.characters;
    }
    return prefix;
}

std::string shown(text_encoding e, std::span<const unsigned char> bytes) {
    std::string text;
    // The longest item is a space, U+, eight hex digits and the terminator, 12 bytes.
    char item[16];
    if (e == text_encoding::ucs4le) {
        // Leftover bytes short of a full unit are not shown: 6 bytes print one value.
        for (size_t i = 0; i + UCS4_BYTES <= bytes.size(); i += UCS4_BYTES) {
            const uint32_t v = bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                               static_cast<uint32_t>(bytes[i + 3]) << 24;
            std::snprintf(item, sizeof item, "%sU+%X", text.empty() ? "" : " ", v);
            text += item;
        }
        return text;
    }
    for (unsigned char b : bytes) {
        std::snprintf(item, sizeof item, "%s%02X", text.empty() ? "" : " ", b);
        text += item;
    }
    return text;
}

} // namespace bench
