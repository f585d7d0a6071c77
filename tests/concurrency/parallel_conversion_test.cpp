// Many threads converting at once, each on handles of its own, must get the
// bytes that a single thread gets: handles share nothing that they write.
// Run under ThreadSanitizer, the same test shows any race between them,
// including the loading and unloading of the transliteration library that
// every open and close of the stand-in build does.
#include "generic_iconv/generic_iconv.h"
#include "tests/concurrency/workload.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using icv_workload::conversion_result;

constexpr size_t THREADS = 16;
constexpr size_t ROUNDS = 20;
constexpr size_t TEXT_BYTES = 6000;

struct job {
    const char *name;
    uint32_t flags;
    size_t window;
    size_t room;
};

const job jobs[] = {
    {"substitute, windows that cut characters", FLAG_ILLEGAL_SUBST, 7, 29},
    {"spell illegal input as hex", FLAG_ILLEGAL_TO_HEX, 64, 100},
    {"drop illegal input, a byte at a time", FLAG_ILLEGAL_DROP, 1, 4},
    {"restore hex sequences across calls", FLAG_ILLEGAL_FROM_HEX | FLAG_ILLEGAL_SUBST, 5, 13},
    {"stop at the first illegal byte", 0, 256, 1024},
};
constexpr size_t JOBS = std::size(jobs);

struct job_results {
    conversion_result chunked;
    conversion_result string;
    bool operator==(const job_results &) const = default;
};

std::string text_for(size_t job_index) {
    return icv_workload::mixed_text(TEXT_BYTES,
                                    static_cast<uint32_t>(0x9E3779B9u * (job_index + 1)));
}

job_results run_job(const icv_test::module &m, const job &j, const std::string &text) {
    void *cd = m.open_attr(static_cast<int>(j.flags), nullptr);
    if (cd == icv_test::INVALID_HANDLE)
        return {};
    job_results r;
    r.chunked = icv_workload::convert_in_chunks(m, cd, text, j.window, j.room, j.flags);
    m.close(cd);
    r.string = icv_workload::convert_string(m, text, j.flags | FLAG_SKIP_NUL);
    return r;
}

// Each thread runs every job in its own order, ROUNDS times, and reports the
// first job whose results differ from the single-threaded ones.
std::vector<std::string> run_on_many_threads(const icv_test::module &m) {
    std::vector<std::string> texts;
    std::vector<job_results> expected;
    for (size_t i = 0; i < JOBS; ++i) {
        texts.push_back(text_for(i));
        expected.push_back(run_job(m, jobs[i], texts[i]));
        EXPECT_EQ(expected[i].chunked.broken_rule, "") << jobs[i].name;
        EXPECT_EQ(expected[i].string.broken_rule, "") << jobs[i].name;
    }
    std::vector<std::string> first_difference(THREADS);
    std::latch start(THREADS);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (size_t round = 0; round < ROUNDS; ++round) {
                const size_t i = (t + round) % JOBS;
                if (run_job(m, jobs[i], texts[i]) != expected[i] && first_difference[t].empty())
                    first_difference[t] =
                        std::string(jobs[i].name) + ", round " + std::to_string(round);
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    return first_difference;
}

void expect_single_threaded_results(const char *module_path) {
    const icv_test::module m(module_path);
    const std::vector<std::string> differences = run_on_many_threads(m);
    for (size_t t = 0; t < differences.size(); ++t)
        EXPECT_EQ(differences[t], "") << "thread " << t;
}

TEST(ParallelConversion, HandlesOnSixteenThreadsGiveSingleThreadedBytes) {
    expect_single_threaded_results(ICV_MODULE_PATH);
}

TEST(ParallelConversion, OpensAndClosesThatLoadTransliterationGiveSingleThreadedBytes) {
    expect_single_threaded_results(ICV_TRANSLIT_MODULE_PATH);
}

bool standin_loaded() {
    return icv_test::is_loaded(ICV_TRANSLIT_STANDIN_PATH);
}

// Without this the test above could pass on a build that never loads the
// library at all.
TEST(ParallelConversion, StandInLibraryIsLoadedExactlyWhileAHandleIsOpen) {
    const icv_test::module m(ICV_TRANSLIT_MODULE_PATH);
    ASSERT_FALSE(standin_loaded());
    void *cd = m.open(nullptr);
    ASSERT_NE(cd, icv_test::INVALID_HANDLE);
    EXPECT_TRUE(standin_loaded());
    m.close(cd);
    EXPECT_FALSE(standin_loaded());
}

} // namespace
