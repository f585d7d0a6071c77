// The one markdown report printed at the end of a run.
#ifndef BENCH_REPORT_H
#define BENCH_REPORT_H

#include "bench/code_survey.h"
#include "bench/measure.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// How the module's drop policy and the C library skipping illegal input
// treat one illegal sequence between "A" and "B".
struct illegal_probe {
    std::string input;
    std::string module_drop;
    std::string libc_ignore;
};

struct run_summary {
    std::string module_path;
    std::string cpu;
    unsigned cores = 0; // as nproc counts them
    int pinned_cpu = -1;
    size_t corpus_bytes = 0;
    size_t rounds = 0;
    const code_survey *survey = nullptr;
    std::vector<illegal_probe> probes;
    uint64_t allocations_to_open_handle = 0;
};

void print_report(const run_summary &summary, const std::vector<throughput_job> &jobs,
                  const std::vector<call_job> &calls);

// Whether every check passed and no module conversion call allocated.
bool all_checks_passed(const std::vector<throughput_job> &jobs, const std::vector<call_job> &calls);

} // namespace bench

#endif
