// Random BIG5-HKSCS:2004 input, built from pieces whose kind is known, so a
// test can tell what each stretch of the input must do.
#ifndef TESTS_SUPPORT_BIG5HK_TEXT_H
#define TESTS_SUPPORT_BIG5HK_TEXT_H

#include "tests/support/big5hk_bytes.h"

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace icv_test {

enum class big5hk_piece_kind {
    ascii,        // one byte 00-7F, NUL included
    mapped,       // a two-byte code with a UCS-4 value (leads A4-C5, all cells full)
    unmapped,     // a well-formed two-byte code without one (leads 81-87)
    never_first,  // 80 or FF, illegal as a first byte
    bad_trail,    // a lead and a byte outside both trail ranges
    hex_sequence, // "IL--" and two hex digits, plain text unless restored
    lead_at_end,  // a lone lead byte; only ever the last piece
};

struct big5hk_piece {
    big5hk_piece_kind kind;
    std::string bytes;
};

// Relative weights of the piece kinds, and the chance that the input ends
// with a lone lead byte.
struct big5hk_mix {
    unsigned ascii = 40;
    unsigned mapped = 40;
    unsigned unmapped = 1;
    unsigned never_first = 1;
    unsigned bad_trail = 1;
    unsigned hex_sequence = 0;
    double lead_at_end = 0.1;
};

namespace text_detail {

inline char byte_in(std::mt19937 &rng, unsigned low, unsigned high) {
    return static_cast<char>(std::uniform_int_distribution<unsigned>(low, high)(rng));
}

// A byte drawn uniformly from those that may (or may not) follow a lead.
inline char byte_where(std::mt19937 &rng, bool trail) {
    for (;;) {
        unsigned byte = rng() & 0xFF;
        if (is_trail(byte) == trail)
            return static_cast<char>(byte);
    }
}

inline char hex_digit(std::mt19937 &rng) {
    static constexpr char DIGITS[] = "0123456789ABCDEFabcdef";
    return DIGITS[std::uniform_int_distribution<size_t>(0, sizeof DIGITS - 2)(rng)];
}

inline big5hk_piece random_piece(std::mt19937 &rng, const big5hk_mix &mix) {
    std::discrete_distribution<int> kinds({double(mix.ascii), double(mix.mapped),
                                           double(mix.unmapped), double(mix.never_first),
                                           double(mix.bad_trail), double(mix.hex_sequence)});
    switch (static_cast<big5hk_piece_kind>(kinds(rng))) {
    case big5hk_piece_kind::ascii:
        return {big5hk_piece_kind::ascii, {byte_in(rng, 0x00, 0x7F)}};
    case big5hk_piece_kind::mapped:
        return {big5hk_piece_kind::mapped, {byte_in(rng, 0xA4, 0xC5), byte_where(rng, true)}};
    case big5hk_piece_kind::unmapped:
        return {big5hk_piece_kind::unmapped, {byte_in(rng, 0x81, 0x87), byte_where(rng, true)}};
    case big5hk_piece_kind::never_first:
        return {big5hk_piece_kind::never_first, {rng() % 2 ? '\x80' : '\xFF'}};
    case big5hk_piece_kind::bad_trail:
        return {big5hk_piece_kind::bad_trail, {byte_in(rng, 0x81, 0xFE), byte_where(rng, false)}};
    default:
        return {big5hk_piece_kind::hex_sequence,
                std::string("IL--") + hex_digit(rng) + hex_digit(rng)};
    }
}

} // namespace text_detail

// `count` pieces drawn by `mix`, possibly followed by a lone lead byte.
inline std::vector<big5hk_piece> random_big5hk_pieces(std::mt19937 &rng, size_t count,
                                                      const big5hk_mix &mix = {}) {
    std::vector<big5hk_piece> pieces;
    for (size_t i = 0; i < count; ++i)
        pieces.push_back(text_detail::random_piece(rng, mix));
    if (std::bernoulli_distribution(mix.lead_at_end)(rng))
        pieces.push_back({big5hk_piece_kind::lead_at_end, {text_detail::byte_in(rng, 0x81, 0xFE)}});
    return pieces;
}

inline std::string joined_bytes(const std::vector<big5hk_piece> &pieces) {
    std::string bytes;
    for (const big5hk_piece &p : pieces)
        bytes += p.bytes;
    return bytes;
}

// Text of at least `min_bytes` bytes drawn by `mix`, possibly ending in a
// lone lead byte.
inline std::string random_big5hk_text(std::mt19937 &rng, size_t min_bytes,
                                      const big5hk_mix &mix = {}) {
    std::string text;
    while (text.size() < min_bytes)
        text += text_detail::random_piece(rng, mix).bytes;
    if (std::bernoulli_distribution(mix.lead_at_end)(rng))
        text += text_detail::byte_in(rng, 0x81, 0xFE);
    return text;
}

} // namespace icv_test

#endif
