/*
 * Tries each well-formed two-byte code of the grid through three pairs of converters and sorts it
 * by how far they agree. The module reads first and its code point is the reference: the other
 * readers must match it, and only then are the writers tried. The results gather in one
 * code_survey, whose dense_table serves decode_with_dense_table.
 */
#include "bench/code_survey.h"

#include <array>

namespace bench {

namespace {

constexpr size_t CODE_SPACE = 0x10000;

bool is_trail(unsigned trail) {
    return (trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE);
}

bool is_common(unsigned code) {
    return (code >= 0xA440 && code <= 0xC67E) || (code >= 0xC940 && code <= 0xF9D5);
}

bool is_hkscs(unsigned code) {
    const unsigned lead = code >> 8;
    return (lead >= 0x88 && lead <= 0xA0) || (lead >= 0xFA && lead <= 0xFE) ||
           (code >= 0xC6A1 && code <= 0xC8FE);
}

bool is_symbol(unsigned code) {
    const unsigned lead = code >> 8;
    return lead >= 0xA1 && lead <= 0xA3;
}

// The bytes are little-endian, so 00 4E 00 00 gives 0x4E00. Output of another length, such as two
// code points in eight bytes, gives none. The last byte is cast before its shift because a shift
// by 24 as an int could reach the sign bit.
std::optional<uint32_t> single_code_point(const std::optional<std::vector<unsigned char>> &out) {
    if (!out || out->size() != 4)
        return std::nullopt;
    const std::vector<unsigned char> &b = *out;
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// A failed read is an empty optional, which equals no code point and so counts as disagreement.
bool all_read_as(const survey_converters &c, input_bytes code, uint32_t code_point) {
    return single_code_point(lone_output(c.libc_reads, code)) == code_point &&
           single_code_point(c.icu_reads.lone_output(code)) == code_point;
}

bool all_write_back(const survey_converters &c, input_bytes code, uint32_t code_point) {
    std::vector<unsigned char> ucs4;
    append_character(text_encoding::ucs4le, {code_point, 0}, ucs4);
    const std::vector<unsigned char> expected(code.begin(), code.end());
    return lone_output(c.module_writes, ucs4) == expected &&
           lone_output(c.libc_writes, ucs4) == expected &&
           c.icu_writes.lone_output(ucs4) == expected;
}

void sort_in(code_survey &survey, character c, bool read_alike, bool agreed) {
    std::vector<character> *region = nullptr;
    if (is_common(c.big5)) {
        ++survey.module_common;
        region = &survey.common;
    } else if (is_hkscs(c.big5)) {
        ++survey.module_hkscs;
        region = &survey.hkscs;
    } else if (is_symbol(c.big5)) {
        ++survey.module_symbols;
        region = &survey.symbols;
    } else {
        // A mapped code outside the three ranges, such as F9D6, is counted in no region and shows
        // only in the dense table.
        return;
    }
    if (agreed)
        region->push_back(c);
    else if (read_alike)
        ++survey.read_alike_only;
}

} // namespace

code_survey survey_grid(const survey_converters &converters) {
    code_survey survey;
    survey.dense_table.assign(CODE_SPACE, 0);
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (!is_trail(trail))
                continue;
            ++survey.grid_codes;
            const auto code = static_cast<uint16_t>(lead << 8 | trail);
            const std::array<unsigned char, 2> bytes{static_cast<unsigned char>(lead),
                                                     static_cast<unsigned char>(trail)};
            const auto read = lone_output(converters.module_reads, bytes);
            if (!read) {
                survey.unmapped.push_back(code);
                continue;
            }
            // The codes that stand for a letter and a mark are left out.
            const auto ours = single_code_point(read);
            // These codes keep 0 in the dense table, so the ceiling decoder stops at them, yet
            // they are not listed as unmapped.
            if (!ours)
                continue;
            survey.dense_table[code] = *ours;
            const bool read_alike = all_read_as(converters, bytes, *ours);
            const bool agreed = read_alike && all_write_back(converters, bytes, *ours);
            sort_in(survey, {*ours, code}, read_alike, agreed);
        }
    }
    return survey;
}

} // namespace bench
