// The measurements of one pair: its converters, opened once, and the jobs
// that time them on each corpus, over the size sweep and per call.
#ifndef BENCH_PAIR_JOBS_H
#define BENCH_PAIR_JOBS_H

#include "bench/code_survey.h"
#include "bench/converters.h"
#include "bench/corpus.h"
#include "bench/measure.h"
#include "bench/pairs.h"
#include "tests/support/module_loader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// A module loaded once and opened under each policy it is timed with.
struct module_handles {
    explicit module_handles(const std::string &path);

    const module_handle &for_policy(illegal_policy policy) const;

    icv_test::module library;
    module_handle stop;
    module_handle drop;
    module_handle substitute;
    module_handle hex;
    module_handle restore; // stops at illegal input, restores both kinds of hex sequence
};

// The module of the pair, another build's module of the pair where one is
// set against it, the C library's iconv for the same encodings (plainly and
// skipping illegal input) and ICU.
struct pair_peers {
    explicit pair_peers(const pair_definition &pair);

    pair_definition definition;
    module_handles module;
    std::unique_ptr<const module_handles> baseline; // null without a baseline module
    libc_descriptor libc;
    libc_descriptor libc_ignore;
    icu_converter icu;
};

// What the baseline module's rows are called: "baseline " and the name of
// the module's row they are set against ("baseline module, drop").
constexpr const char *BASELINE_ROW = "baseline ";

uint64_t allocations_to_open_handle(const icv_test::module &module);

// How the module's drop policy and the C library skipping illegal input
// treat one illegal sequence between "A" and "B".
struct illegal_probe {
    std::string input;
    std::string module_drop;
    std::string libc_ignore;
};

std::vector<illegal_probe> probe_illegal_kinds(const pair_peers &p);

// The module under each policy the corpus is converted with, the C library
// and ICU, and the ceiling loops, converting the corpus; on a clean corpus
// the module with hex restoration too, and on a document-shaped one the
// module with and without it on the text with hex sequences among its lines.
void add_corpus_jobs(std::vector<throughput_job> &jobs, pair_peers &p, const corpus &c,
                     const code_survey &survey);

// Prefixes of the mixed corpus shorter than the whole, through the module
// and the C library.
void add_sweep_jobs(std::vector<throughput_job> &jobs, const pair_peers &p, const corpus &mixed,
                    const std::vector<size_t> &sweep_mib);

// Four ASCII letters and six two-byte characters, in the pair's source
// encoding, and what they convert to.
struct short_input {
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> expected;
    size_t characters = 0;
};

short_input make_short_input(const code_survey &survey, direction d);

std::vector<call_job> make_call_jobs(const pair_peers &p, const short_input &in);

// Output room that every conversion of the corpus by the pair fits in.
size_t output_room(const pair_definition &pair, const corpus &c);

} // namespace bench

#endif
