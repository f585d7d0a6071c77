/*
 * Times conversions and checks their output, keeping samples, allocation counts and the first
 * failure in the jobs themselves. calibrate() settles how many calls form a batch, and run_round()
 * relies on those counts, so it comes second. Each round runs the throughput jobs and then the
 * call batches, starting at a different place in each list so that no job always has the same
 * position.
 */
#include "bench/measure.h"

#include "bench/alloc_count.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace bench {

namespace {

using steady = std::chrono::steady_clock;

// A call's expected output must fit in this, as run_batch() compares that many bytes of the array.
constexpr size_t CALL_OUTPUT_ROOM = 256;
constexpr size_t FIRST_BATCH = 16;

double seconds_since(steady::time_point start) {
    return std::chrono::duration<double>(steady::now() - start).count();
}

// strerrorname_np gives null for a number it does not know, hence the fallback.
std::string error_name(int error) {
    const char *name = strerrorname_np(error);
    return name != nullptr ? name : "error " + std::to_string(error);
}

// An empty result means the conversion passed. An equal but short output is reported by its
// length: 8 good bytes of 10 give "wrote 8 bytes instead of 10".
std::string check_conversion(const throughput_job &job, const conversion &c,
                             std::span<const unsigned char> written) {
    if (c.error != 0)
        return "stopped with " + error_name(c.error) + " at input byte " +
               std::to_string(c.consumed_bytes);
    if (c.consumed_bytes != job.input_bytes)
        return "stopped at input byte " + std::to_string(c.consumed_bytes);
    if (!job.expected)
        return "";
    const auto expected = *job.expected;
    const size_t common = std::min(written.size(), expected.size());
    const auto diff = std::mismatch(expected.begin(), expected.begin() + common, written.begin());
    if (diff.first != expected.begin() + common)
        return "differs from output byte " + std::to_string(diff.first - expected.begin());
    if (written.size() != expected.size())
        return "wrote " + std::to_string(written.size()) + " bytes instead of " +
               std::to_string(expected.size());
    return "";
}

// The allocation counter is read outside the clock, and checking follows it, so neither adds to
// the sample. Untimed runs are checked too.
void run_once(throughput_job &job, output_area work, bool timed) {
    const uint64_t before = allocations_so_far();
    const auto start = steady::now();
    const conversion c = job.run(work);
    const double seconds = seconds_since(start);
    job.most_allocations = std::max(job.most_allocations, allocations_so_far() - before);
    if (timed)
        job.seconds.push_back(seconds);
    if (job.failure.empty())
        job.failure = check_conversion(job, c, work.first(std::min(c.written_bytes, work.size())));
}

// Each call is checked by its output size, but only the last call's bytes are compared, after the
// clock has stopped.
double run_batch(call_job &job, size_t iterations) {
    std::array<unsigned char, CALL_OUTPUT_ROOM> out{};
    size_t failed_calls = 0;
    const uint64_t before = allocations_so_far();
    const auto start = steady::now();
    for (size_t i = 0; i < iterations; ++i) {
        if (job.call(out) != job.expected.size())
            ++failed_calls;
    }
    const double seconds = seconds_since(start);
    job.allocations_per_call =
        std::max(job.allocations_per_call, static_cast<double>(allocations_so_far() - before) /
                                               static_cast<double>(iterations));
    if (job.failure.empty() && failed_calls != 0)
        job.failure = std::to_string(failed_calls) + " calls failed";
    if (job.failure.empty() && !std::equal(job.expected.begin(), job.expected.end(), out.begin()))
        job.failure = "output differs";
    return seconds;
}

// The job to start a round at, so that over all rounds the start moves
// through the whole list.
size_t first_of_round(size_t jobs, size_t round, size_t rounds) {
    // With 10 jobs and 4 rounds the starts are 0, 2, 5 and 7. The lower bound of 1 avoids a
    // division by zero for an empty list.
    return rounds == 0 ? 0 : round * jobs / rounds % std::max<size_t>(jobs, 1);
}

// The jobs of a round in the order they run: from the round's first job on,
// each twin before the job it is set against in odd rounds.
std::vector<size_t> order_of_round(const std::vector<throughput_job> &jobs, size_t round,
                                   size_t rounds) {
    const size_t first_job = first_of_round(jobs.size(), round, rounds);
    std::vector<size_t> order;
    for (size_t i = 0; i < jobs.size(); ++i)
        order.push_back((first_job + i) % jobs.size());
    // Swaps only neighbours in the list's own order; a pair split by the rotated start stays as it
    // is. The extra step keeps a swapped job from being moved again.
    for (size_t i = 0; round % 2 != 0 && i + 1 < order.size(); ++i) {
        if (order[i + 1] == order[i] + 1 && jobs[order[i + 1]].twin_of_previous) {
            std::swap(order[i], order[i + 1]);
            ++i;
        }
    }
    return order;
}

} // namespace

// Doubles the batch until it takes an eighth of the target, then scales up. For 20 ms, 1024 calls
// in 4 ms give 1024 * 20 / 4 = 5120.
void calibrate(std::vector<call_job> &jobs, double batch_ms) {
    for (call_job &job : jobs) {
        size_t iterations = FIRST_BATCH;
        double ms = 0;
        while ((ms = run_batch(job, iterations) * 1e3) < batch_ms / 8)
            iterations *= 2;
        job.iterations = std::max<size_t>(
            1, static_cast<size_t>(static_cast<double>(iterations) * batch_ms / ms));
    }
}

void run_round(std::vector<throughput_job> &jobs, std::vector<call_job> &calls, output_area work,
               size_t round, size_t rounds, bool timed) {
    for (size_t job : order_of_round(jobs, round, rounds))
        run_once(jobs[job], work, timed);
    const size_t first_call = first_of_round(calls.size(), round, rounds);
    for (size_t i = 0; i < calls.size(); ++i) {
        call_job &job = calls[(first_call + i) % calls.size()];
        const double seconds = run_batch(job, job.iterations);
        if (timed)
            job.ns_per_call.push_back(seconds * 1e9 / static_cast<double>(job.iterations));
    }
}

// Sorts its own copy, so the caller's samples keep their round order. No samples give 0.
double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

} // namespace bench
