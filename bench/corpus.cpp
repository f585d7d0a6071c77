#include "bench/corpus.h"

#include "bench/random_stream.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <stdexcept>

namespace bench {

namespace {

constexpr unsigned PER_MILLE = 1000;
constexpr size_t UCS4_BYTES = 4;
// The most BIG5-HKSCS bytes one draw writes: a two-byte character, or an
// illegal sequence with the ASCII byte after it.
constexpr size_t MOST_BIG5_BYTES_PER_DRAW = 2;

// One illegal sequence, as the module reads it: the bytes it reports (and
// spells out as hex) together.
struct illegal_unit {
    std::array<unsigned char, 4> bytes;
    size_t len;
};

// What one illegal place holds in one encoding: one or more illegal
// sequences, then, after a sequence cut off before its end, an ASCII
// character that shows where it ends.
struct illegal_place {
    std::array<illegal_unit, 3> units;
    size_t count;
    std::optional<unsigned char> then_ascii;
};

illegal_unit unit_of(std::initializer_list<unsigned char> bytes) {
    illegal_unit u{{}, bytes.size()};
    std::copy(bytes.begin(), bytes.end(), u.bytes.begin());
    return u;
}

illegal_place place_of(std::initializer_list<illegal_unit> units,
                       std::optional<unsigned char> then_ascii = std::nullopt) {
    illegal_place place{{}, units.size(), then_ascii};
    std::copy(units.begin(), units.end(), place.units.begin());
    return place;
}

unsigned char draw_ascii(random_stream &rng) {
    // Printable characters and the line feed.
    const auto c = static_cast<unsigned char>(0x1F + rng.below(0x7E - 0x1F + 1));
    return c == 0x1F ? '\n' : c;
}

// A byte that never starts a character (1); a lead before an ASCII byte,
// the line feed or another (the lead alone, then the ASCII character); a
// lead with a byte of 80-A0 or FF (2); a well-formed code without a value (2).
illegal_place draw_big5_illegal(random_stream &rng, const code_survey &codes) {
    static constexpr unsigned char NEVER_FIRST[] = {0x80, 0xFF};
    static constexpr unsigned char NOT_TRAIL[] = {0x20, 0x39, 0x7F, 0x80, 0xA0, 0xFF};
    const auto lead = static_cast<unsigned char>(0x81 + rng.below(0xFE - 0x81 + 1));
    switch (rng.below(4)) {
    case 0:
        return place_of({unit_of({rng.pick(NEVER_FIRST)})});
    case 1:
        return place_of({unit_of({lead})}, '\n');
    case 2: {
        const unsigned char second = rng.pick(NOT_TRAIL);
        if (second < 0x80)
            return place_of({unit_of({lead})}, second);
        return place_of({unit_of({lead, second})});
    }
    default: {
        const uint16_t code = codes.unmapped[rng.below(codes.unmapped.size())];
        return place_of(
            {unit_of({static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)})});
    }
    }
}

// A byte that never starts a character (1); a sequence cut off before its
// last byte, then an ASCII character (its well-formed prefix: 1 to 3); a
// surrogate's three bytes (each alone); an overlong "/" (each byte alone).
illegal_place draw_utf8_illegal(random_stream &rng) {
    static constexpr unsigned char NEVER_FIRST[] = {0x80, 0xBF, 0xC0, 0xC1, 0xF5, 0xFF};
    switch (rng.below(4)) {
    case 0:
        return place_of({unit_of({rng.pick(NEVER_FIRST)})});
    case 1: {
        const illegal_unit cut_off[] = {unit_of({0xC3}), unit_of({0xE4, 0xB8}),
                                        unit_of({0xF0, 0xA0, 0x80})};
        return place_of({rng.pick(cut_off)}, draw_ascii(rng));
    }
    case 2:
        return place_of({unit_of({0xED}), unit_of({0xA0}), unit_of({0x80})});
    default:
        return place_of({unit_of({0xC0}), unit_of({0xAF})});
    }
}

// A value that UCS-4 refuses: a surrogate, FFFE or FFFF, or one above
// 7FFFFFFF; four bytes each.
illegal_place draw_ucs4_illegal(random_stream &rng) {
    uint32_t value = 0;
    switch (rng.below(3)) {
    case 0:
        value = 0xD800 + static_cast<uint32_t>(rng.below(0x800));
        break;
    case 1:
        value = 0xFFFE + static_cast<uint32_t>(rng.below(2));
        break;
    default:
        value = 0x80000000u + static_cast<uint32_t>(rng.below(0x80000000u));
    }
    const auto byte = [value](int i) { return static_cast<unsigned char>(value >> (8 * i)); };
    return place_of({unit_of({byte(0), byte(1), byte(2), byte(3)})});
}

void append_hex_spelling(text_encoding to, const illegal_unit &u, std::vector<unsigned char> &out) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    for (size_t i = 0; i < u.len; ++i) {
        const unsigned char b = u.bytes[i];
        for (char c : {'I', 'L', '-', '-', DIGITS[b >> 4], DIGITS[b & 0xF]})
            append_ascii(to, static_cast<unsigned char>(c), out);
    }
}

void append_replacement(text_encoding to, illegal_policy policy, const illegal_unit &u,
                        std::vector<unsigned char> &out) {
    if (policy == illegal_policy::substitute)
        append_ascii(to, '?', out);
    else if (policy == illegal_policy::hex)
        append_hex_spelling(to, u, out);
}

// Bytes of the encoding per BIG5-HKSCS byte, at most, for the mix: room to
// reserve so that the texts do not grow by copying.
double bytes_per_big5_byte(text_encoding e, corpus_mix mix) {
    const double two_byte = mix.common + mix.hkscs;
    const double big5 = mix.ascii + 2 * two_byte + 2 * mix.illegal;
    const double hex_room = 6.0 * 3 * mix.illegal;
    switch (e) {
    case text_encoding::big5hkscs:
        return (big5 + hex_room) / big5;
    case text_encoding::ucs4le:
        return UCS4_BYTES * (mix.ascii + two_byte + hex_room + 3 * mix.illegal) / big5;
    case text_encoding::utf16le:
        return 2 * (mix.ascii + mix.common + 2 * mix.hkscs + hex_room + 3 * mix.illegal) / big5;
    default:
        return (mix.ascii + 3 * mix.common + 4 * mix.hkscs + hex_room) / big5;
    }
}

class corpus_writer {
  public:
    corpus_writer(corpus &c, corpus_mix mix, size_t big5_bytes,
                  const std::vector<direction> &directions)
        : c_(c), big5_(&c.texts[text_encoding::big5hkscs]) {
        for (const direction &d : directions) {
            c_.texts[d.from];
            if (!c_.dirty)
                c_.texts[d.to];
        }
        for (auto &[encoding, text] : c_.texts) {
            text.bytes.reserve(room(encoding, mix, big5_bytes));
            texts_.push_back({encoding, &text});
        }
        if (!c_.dirty)
            return;
        for (const direction &d : directions) {
            for (illegal_policy policy : c_.policies()) {
                std::vector<unsigned char> &out = c_.dirty_outputs[{d, policy}];
                out.reserve(room(d.to, mix, big5_bytes));
                outputs_.push_back({d, policy, &out});
            }
        }
    }

    size_t big5_size() const { return big5_->bytes.size(); }

    void add_character(character ch) {
        for (auto &[encoding, text] : texts_) {
            append_character(encoding, ch, text->bytes);
            ++text->units;
        }
        for (auto &[d, policy, out] : outputs_)
            append_character(d.to, ch, *out);
    }

    void add_illegal(text_encoding from, const illegal_place &place) {
        const auto text = c_.texts.find(from);
        if (text == c_.texts.end())
            return;
        for (size_t i = 0; i < place.count; ++i) {
            const illegal_unit &u = place.units[i];
            text->second.bytes.insert(text->second.bytes.end(), u.bytes.begin(),
                                      u.bytes.begin() + u.len);
            ++text->second.units;
            for (auto &[d, policy, out] : outputs_) {
                if (d.from == from)
                    append_replacement(d.to, policy, u, *out);
            }
        }
        if (!place.then_ascii)
            return;
        const character ascii{*place.then_ascii, *place.then_ascii};
        append_character(from, ascii, text->second.bytes);
        ++text->second.units;
        for (auto &[d, policy, out] : outputs_) {
            if (d.from == from)
                append_character(d.to, ascii, *out);
        }
    }

  private:
    struct text_sink {
        text_encoding encoding;
        source_text *text;
    };
    struct output_sink {
        direction d;
        illegal_policy policy;
        std::vector<unsigned char> *out;
    };

    static size_t room(text_encoding e, corpus_mix mix, size_t big5_bytes) {
        return static_cast<size_t>(static_cast<double>(big5_bytes) * bytes_per_big5_byte(e, mix)) +
               64;
    }

    corpus &c_;
    source_text *big5_;
    std::vector<text_sink> texts_;
    std::vector<output_sink> outputs_;
};

character draw_two_byte(random_stream &rng, const std::vector<character> &from) {
    return from[rng.below(from.size())];
}

void write_illegal_place(corpus_writer &w, random_stream &rng, const code_survey &codes) {
    // Drawn for every encoding, rendered or not, so that a corpus does not
    // depend on the pairs of the run.
    const illegal_place big5 = draw_big5_illegal(rng, codes);
    const illegal_place ucs4 = draw_ucs4_illegal(rng);
    const illegal_place utf8 = draw_utf8_illegal(rng);
    w.add_illegal(text_encoding::big5hkscs, big5);
    w.add_illegal(text_encoding::ucs4le, ucs4);
    w.add_illegal(text_encoding::utf8, utf8);
}

} // namespace

std::span<const unsigned char> corpus::expected(direction d, illegal_policy policy) const {
    if (dirty)
        return dirty_outputs.at({d, policy});
    return texts.at(d.to).bytes;
}

std::vector<illegal_policy> corpus::policies() const {
    if (dirty)
        return {illegal_policy::drop, illegal_policy::substitute, illegal_policy::hex};
    return {illegal_policy::stop};
}

corpus generate_corpus(const std::string &name, corpus_mix mix, size_t big5_bytes,
                       const code_survey &codes, uint64_t seed,
                       const std::vector<direction> &directions) {
    if (mix.ascii + mix.common + mix.hkscs + mix.illegal != PER_MILLE)
        throw std::logic_error("the shares of corpus " + name + " do not add up to 1000");
    if ((mix.common != 0 && codes.common.empty()) || (mix.hkscs != 0 && codes.hkscs.empty()) ||
        (mix.illegal != 0 && codes.unmapped.empty()))
        throw std::runtime_error("no agreed codes to draw corpus " + name + " from");
    corpus c;
    c.name = name;
    c.dirty = mix.illegal != 0;
    corpus_writer w(c, mix, big5_bytes, directions);
    random_stream rng(seed);
    while (w.big5_size() + MOST_BIG5_BYTES_PER_DRAW <= big5_bytes) {
        const size_t draw = rng.below(PER_MILLE);
        if (draw < mix.ascii) {
            const unsigned char a = draw_ascii(rng);
            w.add_character({a, a});
        } else if (draw < mix.ascii + mix.common) {
            w.add_character(draw_two_byte(rng, codes.common));
        } else if (draw < mix.ascii + mix.common + mix.hkscs) {
            w.add_character(draw_two_byte(rng, codes.hkscs));
        } else {
            write_illegal_place(w, rng, codes);
        }
    }
    if (w.big5_size() < big5_bytes)
        w.add_character({'\n', '\n'});
    return c;
}

corpus generate_clean_corpus(const std::string &name, corpus_mix room_for, size_t big5_bytes,
                             const std::function<character()> &next,
                             const std::vector<direction> &directions) {
    corpus c;
    c.name = name;
    corpus_writer w(c, room_for, big5_bytes, directions);
    while (w.big5_size() + MOST_BIG5_BYTES_PER_DRAW <= big5_bytes)
        w.add_character(next());
    if (w.big5_size() < big5_bytes)
        w.add_character({'\n', '\n'});
    return c;
}

} // namespace bench
