#include "bench/report.h"

#include "bench/alloc_count.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

namespace bench {

namespace {

constexpr double MB = 1e6;
constexpr size_t MIB = 1024 * 1024;

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string throughput(double mb_per_s) {
    return fixed(mb_per_s, mb_per_s < 100 ? 1 : 0);
}

double mb_per_s(const throughput_job &job) {
    const double seconds = median(job.seconds);
    return seconds > 0 ? static_cast<double>(job.input_bytes * job.repeats) / seconds / MB : 0;
}

double ns_per_character(const throughput_job &job) {
    return median(job.seconds) * 1e9 / static_cast<double>(job.characters * job.repeats);
}

// (slowest - fastest) / median of the timed rounds.
std::string spread(const std::vector<double> &samples) {
    const double mid = median(samples);
    if (samples.empty() || mid <= 0)
        return "—";
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    return fixed((*high - *low) / mid * 100, 0) + " %";
}

std::string allocations(uint64_t count) {
    return allocations_counted() ? std::to_string(count) : "not counted";
}

bool allocated_in_module_calls(const throughput_job &job) {
    return job.module_calls_only && job.most_allocations != 0;
}

// A count that must be 0 and is not stands out.
std::string allocations(const throughput_job &job) {
    const std::string count = allocations(job.most_allocations);
    return allocated_in_module_calls(job) ? "**" + count + "**" : count;
}

std::string verdict(const throughput_job &job) {
    if (!job.failure.empty())
        return "**FAILED: " + job.failure + "**";
    if (!job.expected)
        return "not compared: " + job.not_compared_because;
    return "identical to expected";
}

const throughput_job *find_job(const std::vector<throughput_job> &jobs, const std::string &corpus,
                               const std::string &calls, job_role role, bool sweep) {
    for (const throughput_job &job : jobs) {
        if (job.corpus == corpus && job.role == role && job.sweep == sweep &&
            (calls.empty() || job.calls == calls))
            return &job;
    }
    return nullptr;
}

// Median over the rounds of a's speed over b's, each round's pair measured
// close together; "—" without both.
std::string speed_ratio(const throughput_job *a, const throughput_job *b) {
    if (a == nullptr || b == nullptr || a->seconds.size() != b->seconds.size() ||
        a->seconds.empty())
        return "—";
    std::vector<double> ratios;
    const double bytes_a = static_cast<double>(a->input_bytes * a->repeats);
    const double bytes_b = static_cast<double>(b->input_bytes * b->repeats);
    for (size_t r = 0; r < a->seconds.size(); ++r)
        ratios.push_back((bytes_a / a->seconds[r]) / (bytes_b / b->seconds[r]));
    return fixed(median(ratios), 2) + "×";
}

std::vector<std::string> corpora_in_order(const std::vector<throughput_job> &jobs, bool sweep) {
    std::vector<std::string> names;
    for (const throughput_job &job : jobs) {
        if (job.sweep == sweep && std::find(names.begin(), names.end(), job.corpus) == names.end())
            names.push_back(job.corpus);
    }
    return names;
}

void print_header(const run_summary &s) {
    std::cout << "## BIG5-HKSCS:2004 to UCS-4LE: throughput and call cost\n\n"
              << "- Module: `" << s.module_path << "`\n"
              << "- Machine: " << s.cpu << ", " << s.cores << " cores (nproc)"
              << (s.pinned_cpu >= 0 ? ", run pinned to CPU " + std::to_string(s.pinned_cpu) : "")
              << "\n"
              << "- Corpora of " << s.corpus_bytes / MIB
              << " MiB each from fixed seeds; a warm-up round, then " << s.rounds
              << " timed rounds, each running every measurement once, interleaved; medians.\n"
              << "- MB/s: 10^6 input bytes per second. ns/char: per character, an illegal "
                 "sequence counting as one. Spread: (slowest − fastest) / median over the "
                 "rounds. Allocations: the most seen during one conversion of the input.\n\n";
}

void print_throughput(const std::vector<throughput_job> &jobs) {
    std::cout << "### Throughput\n\n"
              << "| corpus | converter | calls | MB/s | ns/char | spread | allocations | output |\n"
              << "|---|---|---|---:|---:|---:|---:|---|\n";
    for (const throughput_job &job : jobs) {
        if (job.sweep)
            continue;
        std::cout << "| " << job.corpus << " | " << job.converter << " | " << job.calls << " | "
                  << throughput(mb_per_s(job)) << " | " << fixed(ns_per_character(job), 2) << " | "
                  << spread(job.seconds) << " | " << allocations(job) << " | " << verdict(job)
                  << " |\n";
    }
    std::cout << "\n";
}

// The module's rows of a corpus, one converter name each: "module" on the
// clean corpora, one per policy on the dirty one.
std::vector<std::string> module_converters(const std::vector<throughput_job> &jobs,
                                           const std::string &corpus) {
    std::vector<std::string> names;
    for (const throughput_job &job : jobs) {
        if (job.corpus == corpus && !job.sweep && job.converter.starts_with("module") &&
            std::find(names.begin(), names.end(), job.converter) == names.end())
            names.push_back(job.converter);
    }
    return names;
}

const throughput_job *find_converter(const std::vector<throughput_job> &jobs,
                                     const std::string &corpus, const std::string &converter,
                                     const std::string &calls) {
    for (const throughput_job &job : jobs) {
        if (job.corpus == corpus && !job.sweep && job.converter == converter && job.calls == calls)
            return &job;
    }
    return nullptr;
}

void print_ratios(const std::vector<throughput_job> &jobs) {
    std::cout << "### Module against the C library and the ceiling\n\n"
              << "Median of the per-round speed ratios; above 1 the module is faster. On the "
                 "dirty corpus each of the module's policies is set against the C library "
                 "skipping illegal input (//IGNORE).\n\n"
              << "| corpus | module / libc, 64 KiB chunks | module / libc, one call | module one "
                 "call / dense-table decoder |\n"
              << "|---|---:|---:|---:|\n";
    for (const std::string &corpus : corpora_in_order(jobs, false)) {
        for (const std::string &converter : module_converters(jobs, corpus)) {
            auto ratio = [&](const std::string &calls) {
                return speed_ratio(find_converter(jobs, corpus, converter, calls),
                                   find_job(jobs, corpus, calls, job_role::libc, false));
            };
            const std::string policy =
                converter.starts_with("module, ") ? ", " + converter.substr(8) : "";
            std::cout << "| " << corpus << policy << " | " << ratio("64 KiB chunks") << " | "
                      << ratio("one call") << " | "
                      << speed_ratio(find_converter(jobs, corpus, converter, "one call"),
                                     find_job(jobs, corpus, "", job_role::dense_table, false))
                      << " |\n";
        }
    }
    std::cout << "\n";
}

// One point of the size sweep: the rows of the prefix jobs, or for the
// whole corpus those of its main measurement.
struct sweep_point {
    std::string label;
    std::string corpus;
    bool sweep;
};

void print_sweep(const run_summary &s, const std::vector<throughput_job> &jobs) {
    std::vector<sweep_point> points;
    for (const std::string &size : corpora_in_order(jobs, true))
        points.push_back({size, size, true});
    if (points.empty() || find_job(jobs, "mixed", "", job_role::module, false) == nullptr)
        return;
    const sweep_point whole{std::to_string(s.corpus_bytes / MIB) + " MiB (the corpus)", "mixed",
                            false};
    points.push_back(whole);
    std::cout << "### Input size sweep (mixed corpus)\n\n"
              << "Each smaller input is a prefix of the mixed corpus, converted as often as it "
                 "takes to make about 16 MiB per round; the last row is the mixed corpus's own "
                 "measurement above. MB/s, and in brackets the speed relative to the whole corpus "
                 "(median of the per-round ratios).\n\n"
              << "| input | module, 64 KiB chunks | module, one call | libc, 64 KiB chunks | "
                 "libc, one call | allocations (module) |\n"
              << "|---|---:|---:|---:|---:|---:|\n";
    for (const sweep_point &point : points) {
        std::cout << "| " << point.label;
        uint64_t module_allocations = 0;
        for (job_role role : {job_role::module, job_role::libc}) {
            for (const char *calls : {"64 KiB chunks", "one call"}) {
                const throughput_job *job = find_job(jobs, point.corpus, calls, role, point.sweep);
                const throughput_job *base = find_job(jobs, whole.corpus, calls, role, false);
                if (job == nullptr) {
                    std::cout << " | —";
                    continue;
                }
                if (role == job_role::module)
                    module_allocations = std::max(module_allocations, job->most_allocations);
                std::cout << " | " << throughput(mb_per_s(*job)) << " (" << speed_ratio(job, base)
                          << ")"
                          << (job->failure.empty() ? "" : " **FAILED: " + job->failure + "**");
            }
        }
        std::cout << " | " << allocations(module_allocations) << " |\n";
    }
    std::cout << "\n";
}

void print_calls(const std::vector<call_job> &calls) {
    if (calls.empty())
        return;
    std::cout << "### Per call on a 16-byte input (" << calls.front().characters
              << " characters: 4 ASCII, 6 two-byte)\n\n"
              << "| call | ns/call | ns/char | spread | allocations/call | output |\n"
              << "|---|---:|---:|---:|---:|---|\n";
    for (const call_job &job : calls) {
        const double ns = median(job.ns_per_call);
        std::cout << "| " << job.name << " | " << fixed(ns, 0) << " | "
                  << fixed(ns / static_cast<double>(job.characters), 1) << " | "
                  << spread(job.ns_per_call) << " | "
                  << (allocations_counted() ? fixed(job.allocations_per_call, 1) : "not counted")
                  << " | "
                  << (job.failure.empty() ? "identical to expected"
                                          : "**FAILED: " + job.failure + "**")
                  << " |\n";
    }
    std::cout << "\n";
}

void print_checks(const run_summary &s, const std::vector<throughput_job> &jobs,
                  const std::vector<call_job> &calls) {
    const code_survey &v = *s.survey;
    std::cout << "### Checks\n\n"
              << "- Code survey: of the " << v.grid_codes
              << " two-byte codes of the grid the module maps " << v.grid_codes - v.unmapped.size()
              << ". The module, the C library and ICU give "
              << "the same single code point for " << v.common.size() << " of the module's "
              << v.module_common << " common codes (A440–C67E, C940–F9D5) and " << v.hkscs.size()
              << " of its " << v.module_hkscs
              << " HKSCS codes (leads 88–A0 and FA–FE, C6A1–C8FE); the corpora draw only from "
                 "those. The dense table of the ceiling decoder holds the module's value for "
                 "every code.\n"
              << "- Outputs: every conversion of every round is compared byte for byte with the "
                 "output the corpus generator wrote from the code points it drew. On the clean "
                 "corpora that is the output of all three converters alike, so the module, the "
                 "C library, ICU and the dense-table decoder are checked against each other. On "
                 "the dirty corpus the module's drop, substitute and hex policies are each "
                 "checked against the generator's rendering of its illegal units (nothing, \"?\", "
                 "\"IL--XX\" per byte), in 64 KiB chunks and in one call alike. The C library "
                 "skipping illegal input (//IGNORE) treats them otherwise, so its output on the "
                 "dirty corpus is timed but not compared; \"A\", an illegal sequence, \"B\":\n\n"
              << "| input | module, drop | libc //IGNORE |\n|---|---|---|\n";
    for (const illegal_probe &p : s.probes)
        std::cout << "| " << p.input << " | " << p.module_drop << " | " << p.libc_ignore
                  << (p.module_drop == p.libc_ignore ? " (the same)" : "") << " |\n";
    std::cout << "\n";
    if (!allocations_counted()) {
        std::cout << "- Allocations: not counted in this build (its sanitizer owns malloc).\n";
        return;
    }
    const bool module_allocated =
        std::any_of(jobs.begin(), jobs.end(), allocated_in_module_calls) ||
        std::any_of(calls.begin(), calls.end(), [](const call_job &c) {
            return c.module_calls_only && c.allocations_per_call != 0;
        });
    std::cout << "- Allocations: the benchmark's own malloc, calloc and realloc count every call "
                 "in the process and forward it to the C library; opening one module handle was "
                 "seen to make "
              << s.allocations_to_open_handle << ". "
              << (module_allocated ? "**FAILED: the module allocated during _icv_iconv calls.**"
                                   : "No _icv_iconv call of any round allocated.")
              << "\n";
}

} // namespace

void print_report(const run_summary &summary, const std::vector<throughput_job> &jobs,
                  const std::vector<call_job> &calls) {
    print_header(summary);
    print_throughput(jobs);
    print_ratios(jobs);
    print_sweep(summary, jobs);
    print_calls(calls);
    print_checks(summary, jobs, calls);
}

bool all_checks_passed(const std::vector<throughput_job> &jobs,
                       const std::vector<call_job> &calls) {
    const bool jobs_pass = std::all_of(jobs.begin(), jobs.end(), [](const throughput_job &j) {
        return j.failure.empty() && !allocated_in_module_calls(j);
    });
    const bool calls_pass = std::all_of(calls.begin(), calls.end(), [](const call_job &c) {
        return c.failure.empty() && !(c.module_calls_only && c.allocations_per_call != 0);
    });
    return jobs_pass && calls_pass;
}

} // namespace bench
