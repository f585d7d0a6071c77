// The bulk route of UTF-8 into BIG5-HKSCS:2004, for x86-64. Runs of ASCII
// are copied a block at a time (32 bytes with AVX2, 16 with SSE2); other
// text goes in batches of thirty-two characters: ASCII and three-byte
// sequences on short routes of their own, other sequences decoded without a
// branch on their length, and whatever is not ASCII looked up in the dense
// reverse index. It converts exactly the characters that the plain route
// would convert into one or two bytes with nothing for the policies to do,
// and leaves the rest to the plain route: anything ill-formed or cut off by
// the end of the input, values without a code (among them U+FEFF and the
// surrogates), U+00CA and U+00EA, which may begin a letter-and-mark
// sequence of the composition table, a NUL in string mode, a character
// without room, and the first character after a reset, where a byte-order
// mark stands for no character. Outside string mode a NUL is converted as
// any ASCII byte.
#include "modules/UTF-8_to_BIG5-HKSCS2004_fast_path.h"
#include "encodings/UTF-8.h"
#include "encodings/big5hk_compositions.h"
#include "encodings/big5hk_reverse_dense_index.h"
#include "modules/ascii_blocks.h"
#include "modules/fast_path_cursor.h"

#include <array>
#include <cstring>

namespace {

using fast_path::cursor;

// What a first byte asks of the four bytes read from it (the first in the
// word's low byte): the top two bits of each continuation byte, the value's
// bits of the first byte and how far the assembled bits are shifted down,
// and the least value of that length (a smaller one is an overlong form).
// A byte that never starts a character asks for continuation bits no word
// has. Values above U+10FFFF and surrogates need no rule of their own: they
// have no code.
struct first_byte_rule {
    uint32_t continuation_mask;
    uint32_t continuation_bits;
    uint32_t least_value;
    uint32_t value_bits;
    uint32_t shift;
};

constexpr first_byte_rule rule_for(unsigned first) {
    if (first < 0x80)
        return {0, 0, 0, 0x7F, 18};
    if (first < 0xC2 || first > 0xF4)
        return {0, 1, 0, 0, 0};
    if (first < 0xE0)
        return {0xC000, 0x8000, 0x80, 0x1F, 12};
    if (first < 0xF0)
        return {0xC0C000, 0x808000, 0x800, 0x0F, 6};
    return {0xC0C0C000, 0x80808000, 0x10000, 0x07, 0};
}

constexpr std::array<first_byte_rule, 256> FIRST_BYTE_RULES = [] {
    std::array<first_byte_rule, 256> rules{};
    for (unsigned b = 0; b < rules.size(); ++b)
        rules[b] = rule_for(b);
    return rules;
}();

// The bytes of a sequence, from its first byte; 1 for any byte below 0xC0,
// which is either ASCII or ill-formed.
FAST_INLINE size_t sequence_length(uint32_t first) {
    return 1 + (first >= 0xC0) + (first >= 0xE0) + (first >= 0xF0);
}

// One character read from a word, and what it becomes.
struct character {
    size_t input_bytes;
    size_t output_bytes;
    uint32_t output; // the bytes to write, from the low byte up
    bool convertible;
};

template <bool NUL_ENDS_INPUT>
FAST_INLINE character read_character(uint32_t word) {
    const uint32_t first = word & 0xFF;
    const first_byte_rule &rule = FIRST_BYTE_RULES[first];
    const uint32_t bits = (first & rule.value_bits) << 18 | (word >> 8 & 0x3F) << 12 |
                          (word >> 16 & 0x3F) << 6 | (word >> 24 & 0x3F);
    const uint32_t value = bits >> rule.shift;
    const bool well_formed =
        (word & rule.continuation_mask) == rule.continuation_bits && value >= rule.least_value;
    const uint32_t code = big5hk_reverse_dense_code(value);
    const bool ascii = value < 0x80;
    character ch;
    ch.input_bytes = sequence_length(first);
    ch.output_bytes = 1 + !ascii;
    ch.output = ascii ? value : (code >> 8 | (code & 0xFF) << 8);
    const bool ascii_convertible = !NUL_ENDS_INPUT || value != 0;
    ch.convertible =
        well_formed & (ascii ? ascii_convertible : (code != 0) & !begins_big5hk_composition(value));
    return ch;
}

// The word of the bytes left, fewer than four, with zeros after them: a
// sequence cut off by the end finds a zero where its next continuation
// byte should be, and so goes to the plain route.
FAST_INLINE uint32_t load_last_word(const unsigned char *in, size_t left) {
    uint32_t word = 0;
    memcpy(&word, in, left);
    return word;
}

// A batch is thirty-two characters, which read at most four bytes each
// and write at most two. The word read at each character's start ends
// inside the batch's input bytes too: the thirty-second character starts
// at most 31 * 4 = 124 bytes in, and its word ends at byte 128.
constexpr ptrdiff_t BATCH_CHARACTERS = 32;
constexpr ptrdiff_t BATCH_INPUT_BYTES = 4 * BATCH_CHARACTERS;
constexpr ptrdiff_t BATCH_OUTPUT_BYTES = 2 * BATCH_CHARACTERS;

// Most text is ASCII and three-byte sequences, the BMP from U+0800 on, where
// the Chinese characters are, and each of them has a route of its own,
// written straight into the output. The branch between the routes is
// mispredicted where the kind of character changes, which costs less than
// decoding every character as if it could be of any length; the rest go
// through that decoder.
FAST_INLINE bool is_three_byte_sequence(uint32_t word) {
    return (word & 0xC0C0F0) == 0x8080E0;
}

FAST_INLINE uint32_t three_byte_value(uint32_t word) {
    return (word & 0x0F) << 12 | (word >> 2 & 0xFC0) | (word >> 16 & 0x3F);
}

FAST_INLINE void store_code(unsigned char *out, uint32_t code) {
    out[0] = static_cast<unsigned char>(code >> 8);
    out[1] = static_cast<unsigned char>(code);
}

// Converts up to a batch of characters, with input and room for all of
// them; false at the first character for the plain route.
template <bool NUL_ENDS_INPUT>
FAST_INLINE bool convert_batch(cursor *c) {
    const unsigned char *in = c->in;
    unsigned char *out = c->out;
    bool converted = true;
    for (ptrdiff_t k = 0; k < BATCH_CHARACTERS; ++k) {
        const uint32_t word = fast_path::load_word(in);
        if ((word & 0x80) == 0) {
            if (NUL_ENDS_INPUT && (word & 0xFF) == 0) {
                converted = false;
                break;
            }
            *out++ = static_cast<unsigned char>(word);
            in += 1;
        } else if (is_three_byte_sequence(word)) {
            const uint32_t value = three_byte_value(word);
            const uint32_t code = big5hk_reverse_dense_code(value);
            // Below U+0800 the form is overlong.
            if (value < 0x800 || code == 0) {
                converted = false;
                break;
            }
            store_code(out, code);
            out += 2;
            in += 3;
        } else {
            const character ch = read_character<NUL_ENDS_INPUT>(word);
            if (!ch.convertible) {
                converted = false;
                break;
            }
            // What is not ASCII becomes two bytes.
            memcpy(out, &ch.output, 2);
            out += 2;
            in += ch.input_bytes;
        }
    }
    c->in = in;
    c->out = out;
    return converted;
}

// Returns false at the first character for the plain route, and true when
// what is left of the input or room is too short for a batch.
template <bool NUL_ENDS_INPUT>
FAST_INLINE bool convert_batches(cursor *c) {
    while (c->in_end - c->in >= BATCH_INPUT_BYTES) {
        if (c->in[0] < 0x80 && ascii_blocks::copy_blocks<NUL_ENDS_INPUT>(c))
            continue;
        if (c->out_end - c->out < BATCH_OUTPUT_BYTES)
            return true;
        if (!convert_batch<NUL_ENDS_INPUT>(c))
            return false;
    }
    return true;
}

// The last bytes of the input or room, each character with its bounds.
template <bool NUL_ENDS_INPUT>
FAST_INLINE void convert_tail(cursor *c) {
    while (c->in < c->in_end) {
        const size_t left = static_cast<size_t>(c->in_end - c->in);
        const uint32_t word = left >= 4 ? fast_path::load_word(c->in) : load_last_word(c->in, left);
        const character ch = read_character<NUL_ENDS_INPUT>(word);
        if (!ch.convertible || static_cast<size_t>(c->out_end - c->out) < ch.output_bytes)
            return;
        memcpy(c->out, &ch.output, ch.output_bytes);
        c->out += ch.output_bytes;
        c->in += ch.input_bytes;
    }
}

template <bool NUL_ENDS_INPUT>
FAST_INLINE void convert_characters(cursor *c) {
    if (convert_batches<NUL_ENDS_INPUT>(c))
        convert_tail<NUL_ENDS_INPUT>(c);
}

} // namespace

void utf8_to_big5hk_fast_path(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                              char **outbuf, size_t *outbytesleft) {
    // The reader's record says whether it is at the start of the input,
    // where a byte-order mark stands for no character; the first character
    // after a reset is the plain route's.
    auto *record = static_cast<utf8_udata *>(st->from_enc_udata);
    if (record->at_start)
        return;
    cursor c = fast_path::cursor_of_call(inbuf, inbytesleft, outbuf, outbytesleft);
    if (st->via_iconvstr)
        convert_characters<true>(&c);
    else
        convert_characters<false>(&c);
    fast_path::give_back_to_call(c, inbuf, inbytesleft, outbuf, outbytesleft);
}
