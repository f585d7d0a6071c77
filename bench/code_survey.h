// The two-byte codes the corpora are drawn from: those of the BIG5-HKSCS
// grid (leads 81-FE, trails 40-7E and A1-FE) that the module, the C library
// and ICU all read as the same single code point and all write back as the
// same code, found at start-up by converting every code of the grid both
// ways through all three.
#ifndef BENCH_CODE_SURVEY_H
#define BENCH_CODE_SURVEY_H

#include "bench/converters.h"
#include "bench/text_encoding.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// BIG5-HKSCS to UCS-4LE and back, through each of the three.
struct survey_converters {
    iconv_like module_reads;
    iconv_like module_writes;
    iconv_like libc_reads;
    iconv_like libc_writes;
    icu_converter &icu_reads;
    icu_converter &icu_writes;
};

// Codes of the grid that the corpora draw from, by region.
struct code_survey {
    // A440-C67E and C940-F9D5.
    std::vector<character> common;
    // Leads 88-A0 and FA-FE, and C6A1-C8FE.
    std::vector<character> hkscs;
    // Leads A1-A3: punctuation and symbols, full-width forms among them.
    std::vector<character> symbols;
    // Well-formed codes without a value in the module (illegal characters).
    std::vector<uint16_t> unmapped;
    // The module's code point for each code, 0 for none: the dense table of
    // the ceiling decoder.
    std::vector<uint32_t> dense_table;
    size_t grid_codes = 0;
    size_t module_common = 0;  // common codes that the module maps
    size_t module_hkscs = 0;   // HKSCS codes that the module maps
    size_t module_symbols = 0; // symbol codes that the module maps
    // Common, HKSCS and symbol codes that all three read alike but not all
    // write back to themselves.
    size_t read_alike_only = 0;
};

code_survey survey_grid(const survey_converters &converters);

} // namespace bench

#endif
