// Many threads converting at once, each on handles of its own, must get the
// bytes that a single thread gets: handles share nothing that they write.
// Run under ThreadSanitizer, the same test shows any race between them,
// including the loading and unloading of the transliteration library that
// every open and close of the stand-in build does.
#include "generic_iconv/generic_iconv.h"
#include "icv_pair_list.h"
#include "tests/concurrency/workload.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <string_view>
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

// A module under test, and the module that makes its input from BIG5-HKSCS
// text (none: the text itself).
struct module_under_test {
    const char *path;
    icv_test::rules_for_flags rules;
    const char *source_maker_path;
};

// BIG5-HKSCS text, or the same in the module's source encoding with its
// illegal bytes spelled out as hex, which the restoring job turns back.
std::string text_for(const module_under_test &mut, size_t job_index) {
    const std::string big5hk =
        icv_workload::mixed_text(TEXT_BYTES, static_cast<uint32_t>(0x9E3779B9u * (job_index + 1)));
    if (mut.source_maker_path == nullptr)
        return big5hk;
    const icv_test::module maker(mut.source_maker_path);
    icv_test::handle h(maker, FLAG_ILLEGAL_TO_HEX);
    const icv_test::call_result c =
        icv_test::convert(maker, h.get(), big5hk, icv_test::ample_room(big5hk.size()));
    EXPECT_EQ(c.consumed, big5hk.size());
    return c.output;
}

job_results run_job(const icv_test::module &m, const module_under_test &mut, const job &j,
                    const std::string &text) {
    void *cd = m.open_attr(static_cast<int>(j.flags), nullptr);
    if (cd == icv_test::INVALID_HANDLE)
        return {};
    job_results r;
    r.chunked = icv_workload::convert_in_chunks(m, cd, text, j.window, j.room, j.flags, mut.rules);
    m.close(cd);
    r.string = icv_workload::convert_string(m, text, j.flags | FLAG_SKIP_NUL);
    return r;
}

// Each thread runs every job in its own order, ROUNDS times, and reports the
// first job whose results differ from the single-threaded ones.
std::vector<std::string> run_on_many_threads(const icv_test::module &m,
                                             const module_under_test &mut) {
    std::vector<std::string> texts;
    std::vector<job_results> expected;
    for (size_t i = 0; i < JOBS; ++i) {
        texts.push_back(text_for(mut, i));
        expected.push_back(run_job(m, mut, jobs[i], texts[i]));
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
                if (run_job(m, mut, jobs[i], texts[i]) != expected[i] &&
                    first_difference[t].empty())
                    first_difference[t] =
                        std::string(jobs[i].name) + ", round " + std::to_string(round);
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    return first_difference;
}

void expect_single_threaded_results(const module_under_test &mut) {
    const icv_test::module m(mut.path);
    const std::vector<std::string> differences = run_on_many_threads(m, mut);
    for (size_t t = 0; t < differences.size(); ++t)
        EXPECT_EQ(differences[t], "") << "thread " << t;
}

TEST(ParallelConversion, HandlesOnSixteenThreadsGiveSingleThreadedBytes) {
    expect_single_threaded_results({ICV_MODULE_PATH, icv_test::big5hk_ucs4le_rules, nullptr});
}

TEST(ParallelConversion, OpensAndClosesThatLoadTransliterationGiveSingleThreadedBytes) {
    expect_single_threaded_results(
        {ICV_TRANSLIT_MODULE_PATH, icv_test::big5hk_ucs4le_rules, nullptr});
}

// Every other pair of the build: one out of BIG5-HKSCS converts the text
// itself, one into it text made by the pair the other way.
TEST(ParallelConversion, EveryOtherModuleOnSixteenThreadsGivesSingleThreadedBytes) {
    for (const icv_built_pair &pair : ICV_BUILT_PAIRS) {
        if (std::string_view(pair.module) == ICV_MODULE_PATH)
            continue;
        SCOPED_TRACE(pair.module);
        const char *source_maker = nullptr;
        if (std::string_view(pair.from) != "BIG5-HKSCS2004") {
            const icv_built_pair *maker = icv_find_pair("BIG5-HKSCS2004", pair.from);
            ASSERT_NE(maker, nullptr) << "no module makes " << pair.from << " text";
            source_maker = maker->module;
        }
        expect_single_threaded_results(
            {pair.module, icv_test::rules_for_pair(pair.from, pair.to), source_maker});
    }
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
