#include "bench/corpus.h"

#include <array>
#include <stdexcept>

namespace bench {

namespace {

constexpr unsigned PER_MILLE = 1000;
constexpr size_t UCS4_BYTES = 4;

// splitmix64: the same stream on every platform and library.
class random_stream {
  public:
    explicit random_stream(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }

  private:
    uint64_t state_;
};

void append_ucs4le(std::vector<unsigned char> &out, uint32_t code_point) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(code_point >> shift));
}

// One character or illegal sequence of the input.
struct unit {
    std::array<unsigned char, 2> bytes;
    size_t len;
};

void append_hex_spelling(std::vector<unsigned char> &out, const unit &u) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    for (size_t i = 0; i < u.len; ++i) {
        const unsigned char b = u.bytes[i];
        for (char c : {'I', 'L', '-', '-', DIGITS[b >> 4], DIGITS[b & 0xF]})
            append_ucs4le(out, static_cast<unsigned char>(c));
    }
}

unit two_byte_unit(uint16_t code) {
    return {{static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)}, 2};
}

// Every way of being illegal that the corpora use, with its byte count:
// a byte that never starts a character (1), a lead with a line feed (2), a
// lead with another byte outside both trail ranges (2), a well-formed code
// without a value (2).
unit draw_illegal_unit(random_stream &rng, const code_survey &codes) {
    static constexpr unsigned char NEVER_FIRST[] = {0x80, 0xFF};
    static constexpr unsigned char NOT_TRAIL[] = {0x20, 0x39, 0x7F, 0x80, 0xA0, 0xFF};
    const auto lead = static_cast<unsigned char>(0x81 + rng.below(0xFE - 0x81 + 1));
    switch (rng.below(4)) {
    case 0:
        return {{NEVER_FIRST[rng.below(std::size(NEVER_FIRST))], 0}, 1};
    case 1:
        return {{lead, 0x0A}, 2};
    case 2:
        return {{lead, NOT_TRAIL[rng.below(std::size(NOT_TRAIL))]}, 2};
    default:
        return two_byte_unit(codes.unmapped[rng.below(codes.unmapped.size())]);
    }
}

unsigned char draw_ascii(random_stream &rng) {
    // Printable characters and the line feed.
    const auto c = static_cast<unsigned char>(0x1F + rng.below(0x7E - 0x1F + 1));
    return c == 0x1F ? '\n' : c;
}

class corpus_writer {
  public:
    corpus_writer(corpus &c, bool dirty) : c_(c), dirty_(dirty) {
        for (auto policy : dirty ? std::vector{illegal_policy::drop, illegal_policy::substitute,
                                               illegal_policy::hex}
                                 : std::vector{illegal_policy::stop})
            c_.expected[policy];
    }

    void character(const unit &u, uint32_t code_point) {
        append_input(u);
        for (auto &[policy, out] : c_.expected)
            append_ucs4le(out, code_point);
        ++c_.characters;
    }

    void illegal(const unit &u) {
        if (!dirty_)
            throw std::logic_error("illegal input in a clean corpus");
        append_input(u);
        append_ucs4le(c_.expected[illegal_policy::substitute], '?');
        append_hex_spelling(c_.expected[illegal_policy::hex], u);
        ++c_.characters;
    }

  private:
    void append_input(const unit &u) {
        c_.input.insert(c_.input.end(), u.bytes.begin(), u.bytes.begin() + u.len);
    }

    corpus &c_;
    bool dirty_;
};

void write_two_byte(corpus_writer &w, random_stream &rng,
                    const std::vector<agreed_character> &from) {
    const agreed_character &a = from[rng.below(from.size())];
    w.character(two_byte_unit(a.code), a.code_point);
}

} // namespace

corpus generate_corpus(const std::string &name, corpus_mix mix, size_t input_bytes,
                       const code_survey &codes, uint64_t seed) {
    if (mix.ascii + mix.common + mix.hkscs + mix.illegal != PER_MILLE)
        throw std::logic_error("the shares of corpus " + name + " do not add up to 1000");
    if ((mix.common != 0 && codes.common.empty()) || (mix.hkscs != 0 && codes.hkscs.empty()) ||
        (mix.illegal != 0 && codes.unmapped.empty()))
        throw std::runtime_error("no agreed codes to draw corpus " + name + " from");
    corpus c;
    c.name = name;
    c.input.reserve(input_bytes);
    corpus_writer w(c, mix.illegal != 0);
    if (!c.dirty())
        c.expected[illegal_policy::stop].reserve(input_bytes * UCS4_BYTES);
    random_stream rng(seed);
    // A unit is at most two bytes; the last byte, if one is left, is ASCII.
    while (c.input.size() + 2 <= input_bytes) {
        const size_t draw = rng.below(PER_MILLE);
        if (draw < mix.ascii) {
            const unsigned char a = draw_ascii(rng);
            w.character({{a, 0}, 1}, a);
        } else if (draw < mix.ascii + mix.common) {
            write_two_byte(w, rng, codes.common);
        } else if (draw < mix.ascii + mix.common + mix.hkscs) {
            write_two_byte(w, rng, codes.hkscs);
        } else {
            w.illegal(draw_illegal_unit(rng, codes));
        }
    }
    if (c.input.size() < input_bytes)
        w.character({{'\n', 0}, 1}, '\n');
    return c;
}

corpus_prefix whole_character_prefix(const corpus &c, size_t max_bytes) {
    corpus_prefix prefix{0, 0};
    while (prefix.input_bytes < c.input.size()) {
        const size_t step = c.input[prefix.input_bytes] >= 0x81 ? 2 : 1;
        if (prefix.input_bytes + step > max_bytes)
            break;
        prefix.input_bytes += step;
        ++prefix.characters;
    }
    return prefix;
}

} // namespace bench
