// The one markdown report printed at the end of a run.
#ifndef BENCH_REPORT_H
#define BENCH_REPORT_H

#include "bench/code_survey.h"
#include "bench/measure.h"
#include "bench/pair_jobs.h"
#include "bench/pairs.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct pair_summary {
    pair_definition definition;
    uint64_t allocations_to_open_handle = 0;
    size_t short_input_bytes = 0;
    // Set for the first pair of each source encoding.
    std::vector<illegal_probe> probes;
};

struct run_summary {
    std::string cpu;
    unsigned cores = 0; // as nproc counts them
    int pinned_cpu = -1;
    size_t corpus_bytes = 0; // of each BIG5-HKSCS text
    size_t rounds = 0;
    const code_survey *survey = nullptr;
    std::vector<pair_summary> pairs;
    std::vector<std::string> not_built; // keys of pairs whose module the build lacks
    std::string baseline_module_dir;    // empty: no baseline module was asked for
};

void print_report(const run_summary &summary, const std::vector<throughput_job> &jobs,
                  const std::vector<call_job> &calls);

// Whether every check passed and no module conversion call allocated.
bool all_checks_passed(const std::vector<throughput_job> &jobs, const std::vector<call_job> &calls);

} // namespace bench

#endif
