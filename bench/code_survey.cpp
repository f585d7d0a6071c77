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

void sort_in(code_survey &survey, agreed_character c, bool agreed) {
    if (is_common(c.code)) {
        ++survey.module_common;
        if (agreed)
            survey.common.push_back(c);
    } else if (is_hkscs(c.code)) {
        ++survey.module_hkscs;
        if (agreed)
            survey.hkscs.push_back(c);
    }
}

} // namespace

code_survey survey_grid(const iconv_like &module, const iconv_like &libc, icu_converter &icu) {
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
            const auto ours = single_code_point(module, bytes);
            if (!ours) {
                survey.unmapped.push_back(code);
                continue;
            }
            survey.dense_table[code] = *ours;
            const bool agreed =
                single_code_point(libc, bytes) == ours && icu.single_code_point(bytes) == ours;
            sort_in(survey, {code, *ours}, agreed);
        }
    }
    return survey;
}

} // namespace bench
