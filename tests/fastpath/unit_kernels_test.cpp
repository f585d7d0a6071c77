// The kernels into BIG5-HKSCS:2004 over code points in units of one, two
// and four bytes: on random values, with ample or scarce room, each converts
// every value before the first one the plain route must see into its code's
// bytes (found through the reverse index, which the dense index test checks
// against the table; Ê and ê with their marks), stops there, and the three widths agree wherever
// the values fit them. A surrogate is never converted, so a lone one of a two-byte form reaches the
// caller by itself.
#include "encodings/big5hk_compositions.h"
#include "encodings/big5hk_reverse_dense_index.h"
#include "modules/UCS-4LE_to_BIG5-HKSCS2004_fast_path.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// ASCII and NUL, Latin-1 with and without codes (Ê and ê among them),
// ideographs, the marks of the composition items, values without a code,
// surrogates, U+FEFF, plane 2 with and without codes.
constexpr uint32_t VALUES[] = {'a',    'Z',    0,       0x7F,    0x00A7,  0x00D7,  0x00CA,
                               0x00EA, 0x00C2, 0x4E00,  0x5344,  0x9F98,  0x2550,  0x0304,
                               0x030C, 0xE000, 0xD800,  0xDBFF,  0xDC00,  0xDFFF,  0xFEFF,
                               0xFFFF, 0xF325, 0x2010C, 0x2F9D4, 0x27F2E, 0x1F600, 0x10FFFF};

struct result {
    size_t consumed;
    std::string output;
    bool operator==(const result &) const = default;
};

template <typename Unit, typename Kernel>
result run(Kernel kernel, const std::vector<uint32_t> &values, size_t room) {
    std::vector<Unit> units(values.begin(), values.end());
    std::string out(room, '\0');
    const Unit *in = units.data();
    auto *at = reinterpret_cast<unsigned char *>(out.data());
    kernel(&in, units.data() + units.size(), &at, at + room);
    out.resize(static_cast<size_t>(at - reinterpret_cast<unsigned char *>(out.data())));
    return {static_cast<size_t>(in - units.data()), out};
}

constexpr uint32_t E_CIRCUMFLEX = 0x00CA, E_CIRCUMFLEX_SMALL = 0x00EA;

// The bytes of a value the kernels convert as it stands; empty for one they
// leave.
std::string form_of(uint32_t value) {
    if (value < 0x80)
        return std::string(1, static_cast<char>(value));
    const uint16_t code = big5hk_reverse_dense_code(value);
    if (code == 0 || value == E_CIRCUMFLEX || value == E_CIRCUMFLEX_SMALL)
        return "";
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// The codes of Ê and ê, alone and with a macron or caron after them.
std::string letter_form(uint32_t letter, uint32_t next) {
    const bool capital = letter == E_CIRCUMFLEX;
    if (next == COMBINING_MACRON)
        return capital ? "\x88\x62" : "\x88\xA3";
    if (next == COMBINING_CARON)
        return capital ? "\x88\x64" : "\x88\xA5";
    return capital ? "\x88\x66" : "\x88\xA7";
}

// What a kernel must do: every value up to the first it leaves or the first
// that finds too little room. Ê or ê is converted with the mark after it,
// or alone before a value converted as it stands other than NUL, and left
// otherwise (at the end too).
result expected(const std::vector<uint32_t> &values, size_t room) {
    result r{0, ""};
    while (r.consumed < values.size()) {
        const uint32_t value = values[r.consumed];
        std::string form = form_of(value);
        size_t units = 1;
        if (value == E_CIRCUMFLEX || value == E_CIRCUMFLEX_SMALL) {
            const uint32_t next = r.consumed + 1 < values.size() ? values[r.consumed + 1] : 0;
            const bool mark = next == COMBINING_MACRON || next == COMBINING_CARON;
            if (mark || (next != 0 && !form_of(next).empty()))
                form = letter_form(value, next);
            units = mark ? 2 : 1;
        }
        if (form.empty() || r.output.size() + form.size() > room)
            break;
        r.output += form;
        r.consumed += units;
    }
    return r;
}

TEST(UnitKernels, ConvertUpToTheFirstValueThePlainRouteMustSee) {
    std::mt19937 rng(20270102);
    for (int round = 0; round < 20000; ++round) {
        // Mostly convertible values, so that runs fill whole blocks.
        const uint32_t width = rng() % 3;
        std::vector<uint32_t> values(rng() % 100);
        for (uint32_t &v : values) {
            const uint32_t pick = rng() % 40;
            v = pick < std::size(VALUES) ? VALUES[pick] : (pick % 2 ? 0x4E00 + pick : 'a' + pick);
            if ((width == 0 && v > 0xFF) || (width == 1 && v > 0xFFFF))
                v = 'q';
        }
        const size_t room = rng() % 2 ? 2 * values.size() + 1 : rng() % 80;
        const result wanted = expected(values, room);
        const result ucs4 = run<uint32_t>(ucs4_units_to_big5hk, values, room);
        ASSERT_EQ(ucs4, wanted) << "round " << round;
        if (width <= 1) {
            ASSERT_EQ(run<uint16_t>(ucs2_units_to_big5hk, values, room), wanted) << round;
        }
        if (width == 0) {
            ASSERT_EQ(run<uint8_t>(ucs1_units_to_big5hk, values, room), wanted) << round;
        }
    }
}

TEST(UnitKernels, NeverConvertASurrogate) {
    for (uint32_t surrogate = 0xD800; surrogate <= 0xDFFF; ++surrogate) {
        std::vector<uint32_t> values(40, 0x4E00);
        values[33] = surrogate;
        ASSERT_EQ(run<uint16_t>(ucs2_units_to_big5hk, values, 80).consumed, 33u) << surrogate;
    }
}

} // namespace
