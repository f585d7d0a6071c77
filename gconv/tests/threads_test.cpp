// Threads converting at once, each with descriptors of its own, in both
// directions, through a next step that lives in a module and in the one
// step into UTF-8: the steps the threads share hold nothing that one
// descriptor changes, and opening and closing in many threads at once
// loads, sets up, finds and frees each step safely.
#include "gconv/tests/libc_iconv.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace {

using namespace gconv_test;

constexpr int THREADS = 8;

struct job {
    std::string big5hk;
    std::string utf16;
    std::string utf8;
    std::string forward_out;
    std::string utf8_out;
    std::string reverse_out;
};

// Converts in pieces of 1 to 64 bytes into rooms of 8 to 64.
std::string stream(descriptor &d, const std::string &input, std::mt19937 &rng) {
    std::string out;
    for (size_t pos = 0; pos < input.size();) {
        const call_result c =
            d.convert(std::string_view(input).substr(pos, 1 + rng() % 64), 8 + rng() % 57);
        if (c.result == FAILED && c.error != E2BIG && c.error != EINVAL)
            return out + "<failed>";
        pos += c.consumed;
        out += c.output;
    }
    return out + d.flush(64).output;
}

TEST(Threads, EightThreadsOnTheirOwnDescriptors) {
    std::vector<job> jobs(THREADS);
    std::mt19937 rng(8);
    for (job &j : jobs) {
        const parallel_text t = agreed_text(rng, 20000);
        j.big5hk = t.big5hk;
        j.utf16 = convert_all("UTF-16LE", "UCS-4LE", t.ucs4);
        j.utf8 = convert_all("UTF-8", "UCS-4LE", t.ucs4);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&j = jobs[i], i] {
            std::mt19937 thread_rng(static_cast<unsigned>(i));
            for (int round = 0; round < 4; ++round) {
                descriptor forward("UTF-16LE", ADAPTER);
                descriptor reverse(ADAPTER, "UTF-16LE");
                descriptor one_step("UTF-8", ADAPTER);
                j.forward_out = stream(forward, j.big5hk, thread_rng);
                j.reverse_out = stream(reverse, j.utf16, thread_rng);
                j.utf8_out = stream(one_step, j.big5hk, thread_rng);
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (const job &j : jobs) {
        EXPECT_EQ(j.forward_out, j.utf16);
        EXPECT_EQ(j.reverse_out, j.big5hk);
        EXPECT_EQ(j.utf8_out, j.utf8);
    }
}

// A whole stream in pieces of 1 to 64 bytes into rooms of 8 to 64, going on
// past what //IGNORE skipped, then a flush.
std::string stream_on(descriptor &d, const std::string &input, std::mt19937 &rng) {
    std::string out;
    for (size_t pos = 0; pos < input.size();) {
        const size_t window = 1 + rng() % 64;
        const call_result c =
            d.convert(std::string_view(input).substr(pos, window), 8 + rng() % 57);
        pos += c.consumed;
        out += c.output;
        const bool cut = c.error == EINVAL && pos + window < input.size();
        if (c.result == FAILED && c.error != E2BIG && !cut && c.consumed == 0)
            return out + "<stopped>";
    }
    return out + d.flush(64).output;
}

// Each pair the threads pick: to, from, the input and what it must give.
struct pair_job {
    std::string to;
    std::string from;
    std::string input;
    std::string expected;
};

TEST(Threads, ManyThreadsOpenConvertAndCloseAtOnce) {
    constexpr int MANY = 24;
    constexpr int ROUNDS = 30;
    std::mt19937 rng(24);
    const parallel_text t = agreed_text(rng, 3000);
    const std::string utf16 = convert_all("UTF-16LE", "UCS-4LE", t.ucs4);
    const std::string damaged = t.big5hk.substr(0, 100) + "\x80" + t.big5hk.substr(100);
    const std::vector<pair_job> jobs = {
        {"UTF-16LE", ADAPTER, t.big5hk, utf16},
        {ADAPTER, "UTF-16LE", utf16, t.big5hk},
        {"UTF-8", ADAPTER, t.big5hk, t.utf8},
        {ADAPTER, "UTF-8", t.utf8, t.big5hk},
        {"UTF-16LE//IGNORE", ADAPTER, damaged, utf16},
        {std::string(ADAPTER) + "//TRANSLIT", "UTF-16LE", utf16, t.big5hk},
        {C_LIBRARY_BIG5HK, ADAPTER, t.big5hk, t.big5hk},
    };
    // The adapter stays loaded throughout: the dynamic loader's own lock,
    // which ThreadSanitizer cannot see, orders its loading and static
    // initialisation in one thread before its use in the others. The
    // chains of the other pairs are still made and freed among them.
    const descriptor keeps_the_module_loaded("UTF-32", ADAPTER);
    std::vector<std::string> failures(MANY);
    std::latch start(MANY);
    std::vector<std::thread> threads;
    for (int i = 0; i < MANY; ++i) {
        threads.emplace_back([&, i] {
            std::mt19937 thread_rng(static_cast<unsigned>(i));
            start.arrive_and_wait();
            for (int round = 0; round < ROUNDS && failures[i].empty(); ++round) {
                const pair_job &j = jobs[thread_rng() % jobs.size()];
                descriptor d(j.to, j.from);
                if (stream_on(d, j.input, thread_rng) != j.expected)
                    failures[i] = j.from + " to " + j.to;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (const std::string &f : failures)
        EXPECT_EQ(f, "");
}

} // namespace
