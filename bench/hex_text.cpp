/*
 * Builds a benchmark text with hex sequences woven in, together with the two outputs a conversion
 * of it may give. It walks the source text and its converted text in step, a character at a time,
 * since one character may take a different number of bytes in each. At chosen line ends a sequence
 * goes into the input and the plain output, and its single byte into the restored one.
 */
#include "bench/hex_text.h"

#include <span>

namespace bench {

namespace {

// Encodes a newline in e and compares bytes, so it also works where a newline takes several bytes.
bool is_line_end(text_encoding e, std::span<const unsigned char> character) {
    std::vector<unsigned char> line_end;
    append_ascii(e, '\n', line_end);
    return character.size() == line_end.size() &&
           std::equal(character.begin(), character.end(), line_end.begin());
}

void append_sequence(text_encoding e, unsigned char byte, std::vector<unsigned char> &out) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    for (const char c : {'I', 'L', '-', '-', DIGITS[byte >> 4], DIGITS[byte & 0xF]})
        append_ascii(e, static_cast<unsigned char>(c), out);
}

} // namespace

hex_text with_hex_sequences(const corpus &c, direction d, size_t lines) {
    const std::span<const unsigned char> from = c.input(d.from).bytes;
    const std::span<const unsigned char> to = c.expected(d, illegal_policy::stop);
    hex_text t;
    t.input.reserve(from.size() + from.size() / 8);
    t.as_text.reserve(to.size() + to.size() / 8);
    t.restored.reserve(to.size());
    size_t line_ends = 0;
    // Both offsets must advance by whole characters of the same position, or the outputs stop
    // matching the input.
    for (size_t i = 0, j = 0; i < from.size(); ++t.characters) {
        const size_t from_length = character_length(d.from, from.subspan(i));
        const size_t to_length = character_length(d.to, to.subspan(j));
        t.input.insert(t.input.end(), from.begin() + i, from.begin() + i + from_length);
        t.as_text.insert(t.as_text.end(), to.begin() + j, to.begin() + j + to_length);
        t.restored.insert(t.restored.end(), to.begin() + j, to.begin() + j + to_length);
        const bool sequence_follows =
            is_line_end(d.from, from.subspan(i, from_length)) && ++line_ends % lines == 0;
        i += from_length;
        j += to_length;
        if (!sequence_follows)
            continue;
        // The cast wraps after 255. With lines = 2, the second line end gets IL--00 and the fourth
        // IL--01.
        const auto byte = static_cast<unsigned char>(t.sequences++);
        append_sequence(d.from, byte, t.input);
        append_sequence(d.to, byte, t.as_text);
        t.restored.push_back(byte);
        t.characters += 6;
    }
    return t;
}

} // namespace bench
