// The conversions the benchmark knows: one module each, set against the C
// library's iconv and ICU for the same two encodings.
#ifndef BENCH_PAIRS_H
#define BENCH_PAIRS_H

#include "bench/corpus.h"

#include <string>
#include <vector>

namespace bench {

struct pair_definition {
    std::string key; // as --pairs names it
    direction d;
    std::string module_path; // empty when the build has no such module
    // Another build's module of the pair, timed beside this one; empty for
    // none.
    std::string baseline_module_path;
    // The speed over the C library's that the module is meant to reach on
    // goal_corpus in 64 KiB chunks; 0 when none is set.
    double goal = 0;
    std::string goal_corpus = "mixed";

    std::string title() const;
    // The module's file name in a module directory.
    std::string module_file() const;
};

// Every pair, in the order of the report.
std::vector<pair_definition> known_pairs();

} // namespace bench

#endif
