// Measurements that run once per round, interleaved with all the others, so
// that the machine's drift between rounds touches every one of them alike.
#ifndef BENCH_MEASURE_H
#define BENCH_MEASURE_H

#include "bench/converters.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bench {

// What a row stands for when rows are set against each other.
// widening: the fastest of the plain ASCII-widening loops on this processor.
enum class job_role { other, module, libc, dense_table, widening };

// A whole input converted (or copied) once per round.
struct throughput_job {
    std::string pair; // the pair's key
    std::string corpus;
    std::string converter;
    std::string calls;
    job_role role = job_role::other;
    // A row of the input size sweep, whose input is converted `repeats`
    // times per round.
    bool sweep = false;
    size_t repeats = 1;
    size_t input_bytes = 0; // of one conversion
    size_t characters = 0;  // of one conversion
    // The output every conversion must give; none for rows not compared.
    std::optional<std::span<const unsigned char>> expected;
    std::string not_compared_because;
    // Only the module's conversion calls run inside; no allocation allowed.
    bool module_calls_only = false;
    std::function<conversion(output_area)> run;
    // Set against the job before it, with which it trades places every
    // other round, so that neither always runs on what the other left in
    // the caches.
    bool twin_of_previous = false;

    std::vector<double> seconds; // one per timed round
    uint64_t most_allocations = 0;
    std::string failure; // the first failed check, empty while all passed
};

// One short call repeated in a batch per round.
struct call_job {
    std::string pair; // the pair's key
    std::string name;
    // Only the module's conversion calls run inside; no allocation allowed.
    bool module_calls_only = false;
    size_t characters = 0;                   // of one call's input
    std::span<const unsigned char> expected; // empty for a call that converts nothing
    // Converts the same short input into out; returns the bytes written, or
    // SIZE_MAX when the call failed.
    std::function<size_t(output_area out)> call;
    // The name of the C library's call of the same pair that does the same
    // work, to compare with; empty for none.
    std::string peer;

    size_t iterations = 0;
    std::vector<double> ns_per_call;
    double allocations_per_call = 0; // the most of any batch
    std::string failure;
};

// Sets each call job's batch size so that one batch takes about batch_ms.
void calibrate(std::vector<call_job> &jobs, double batch_ms);

// Runs every job once, round `round` of `rounds` starting at a different
// job, each twin and the job before it trading places every other round; a
// round that is not timed still checks outputs and counts allocations.
void run_round(std::vector<throughput_job> &jobs, std::vector<call_job> &calls, output_area work,
               size_t round, size_t rounds, bool timed);

double median(std::vector<double> values);

} // namespace bench

#endif
