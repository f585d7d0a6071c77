// The two-byte codes the corpora are drawn from: those of the BIG5-HKSCS
// grid (leads 81-FE, trails 40-7E and A1-FE) on which the module, the C
// library and ICU give the same single code point, found at start-up by
// converting every code of the grid through all three.
#ifndef BENCH_CODE_SURVEY_H
#define BENCH_CODE_SURVEY_H

#include "bench/converters.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

struct agreed_character {
    uint16_t code; // lead * 256 + trail
    uint32_t code_point;
};

// Codes of the grid that the corpora draw from, by region.
struct code_survey {
    // A440-C67E and C940-F9D5.
    std::vector<agreed_character> common;
    // Leads 88-A0 and FA-FE, and C6A1-C8FE.
    std::vector<agreed_character> hkscs;
    // Well-formed codes without a value in the module (illegal characters).
    std::vector<uint16_t> unmapped;
    // The module's code point for each code, 0 for none: the dense table of
    // the ceiling decoder.
    std::vector<uint32_t> dense_table;
    size_t grid_codes = 0;
    size_t module_common = 0; // common codes that the module maps
    size_t module_hkscs = 0;  // HKSCS codes that the module maps
};

code_survey survey_grid(const iconv_like &module, const iconv_like &libc, icu_converter &icu);

} // namespace bench

#endif
