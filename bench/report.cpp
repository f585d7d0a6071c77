/*
 * Turns the finished measurements of a benchmark run into a Markdown report on standard output,
 * and reduces the same measurements to one pass or fail. The tables pick a pair's rows out of the
 * flat job list as pointers, look up two of them by corpus, converter or role, and way of calling,
 * and compare their timings round by round. A lookup that finds nothing travels on as a null
 * pointer or an empty optional and ends as a dash or a skipped line. Because the rows are borrowed
 * pointers, the job vectors must stay unchanged while the report is printed.
 */
#include "bench/report.h"

#include "bench/alloc_count.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

namespace bench {

namespace {

// Speeds are divided by this decimal megabyte, corpus sizes by the binary MIB below. The two
// differ by almost 5 % (1,000,000 against 1,048,576 bytes), so they must not be swapped.
constexpr double MB = 1e6;
constexpr size_t MIB = 1024 * 1024;
// These two strings are lookup keys as well as labels: they are compared with the calls field of
// the jobs. If the spelling here and there drifts apart, the lookups find nothing and the tables
// lose lines or fill with dashes.
constexpr const char *CHUNKS = "64 KiB chunks";
constexpr const char *ONE_CALL = "one call";

// snprintf never writes past the 64 bytes, so an extremely large value would be cut short rather
// than overrun the buffer.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The number of decimals is chosen before rounding: 87.31 gives "87.3" and 1234.6 gives "1235",
// while 99.96 is still below 100 and so comes out as "100.0".
std::string throughput(double mb_per_s) {
    return fixed(mb_per_s, mb_per_s < 100 ? 1 : 0);
}

// Bytes of one timed round over the median round time. For example, 4,000,000 bytes converted 4
// times in a median of 0.02 s are 16,000,000 / 0.02 / 1e6 = 800 MB/s. A median of zero gives 0
// instead of a division by zero.
double mb_per_s(const throughput_job &job) {
    const double seconds = median(job.seconds);
    return seconds > 0 ? static_cast<double>(job.input_bytes * job.repeats) / seconds / MB : 0;
}

// Takes the result of a lookup as it is, so callers need no null test of their own. A dash means
// that there is no such row; a row whose speed came out as 0 shows "0.0" instead.
std::string throughput(const throughput_job *job) {
    return job == nullptr ? "—" : throughput(mb_per_s(*job));
}

// Characters are counted over the repeats too, as the round time covers them all: 0.02 s for
// 1,000,000 characters converted 4 times is 20,000,000 ns / 4,000,000 = 5 ns. Both counts must be
// nonzero for the figure to be finite.
double ns_per_character(const throughput_job &job) {
    return median(job.seconds) * 1e9 / static_cast<double>(job.characters * job.repeats);
}

// (slowest - fastest) / median of the timed rounds.
std::string spread(const std::vector<double> &samples) {
    // The unit cancels out, so this serves seconds per round and nanoseconds per call alike.
    // Rounds of 0.9, 1.0 and 1.2 give (1.2 - 0.9) / 1.0, shown as "30 %".
    const double mid = median(samples);
    // minmax_element returns end iterators for an empty vector, which must not be dereferenced
    // below, and a median of zero cannot be a divisor.
    if (samples.empty() || mid <= 0)
        return "—";
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    return fixed((*high - *low) / mid * 100, 0) + " %";
}

// A build that does not count has no meaningful number to show, so the words replace it and a
// reader cannot mistake a 0 for a result.
std::string allocations(uint64_t count) {
    return allocations_counted() ? std::to_string(count) : "not counted";
}

// Rows are judged only when module_calls_only is set. Allocations in other rows are still shown in
// the table, but they are not failures.
bool allocated_in_module_calls(const throughput_job &job) {
    return job.module_calls_only && job.most_allocations != 0;
}

// The test is on the unrounded figure. The per-call table prints one decimal, so a small
// fractional value could read "0.0" there and still count as an allocation here.
bool allocated_in_module_calls(const call_job &job) {
    return job.module_calls_only && job.allocations_per_call != 0;
}

// A count that must be 0 and is not stands out.
std::string allocations(const throughput_job &job) {
    // The argument is a plain count, so this calls the overload above and not itself. A judged row
    // with 3 allocations becomes "**3**".
    const std::string count = allocations(job.most_allocations);
    return allocated_in_module_calls(job) ? "**" + count + "**" : count;
}

std::string verdict(const throughput_job &job) {
    // A recorded failure comes first, so a row that has no expected output to compare with can
    // still be shown as failed.
    if (!job.failure.empty())
        return "**FAILED: " + job.failure + "**";
    if (!job.expected)
        return "not compared: " + job.not_compared_because;
    return "identical to expected";
}

// The rows of one pair.
std::vector<const throughput_job *> rows_of(const std::vector<throughput_job> &jobs,
                                            const std::string &pair) {
    // The pointers refer into the caller's vector, which must outlive them and must not grow
    // meanwhile. The order of the jobs is kept, and corpora_in_order and the throughput table
    // inherit it.
    std::vector<const throughput_job *> rows;
    for (const throughput_job &job : jobs) {
        if (job.pair == pair)
            rows.push_back(&job);
    }
    return rows;
}

using job_rows = std::vector<const throughput_job *>;

// Looks a row up by what it is rather than by its converter name. An empty calls string accepts
// either way of calling. Where several rows fit, the first one in job order wins, so a caller that
// needs a particular policy of the module goes through find_converter.
const throughput_job *find_job(const job_rows &rows, const std::string &corpus,
                               const std::string &calls, job_role role, bool sweep) {
    for (const throughput_job *job : rows) {
        if (job->corpus == corpus && job->role == role && job->sweep == sweep &&
            (calls.empty() || job->calls == calls))
            return job;
    }
    return nullptr;
}

// Matches the exact converter name and passes over sweep rows. Unlike in find_job, an empty calls
// string is no wildcard here.
const throughput_job *find_converter(const job_rows &rows, const std::string &corpus,
                                     const std::string &converter, const std::string &calls) {
    for (const throughput_job *job : rows) {
        if (job->corpus == corpus && !job->sweep && job->converter == converter &&
            job->calls == calls)
            return job;
    }
    return nullptr;
}

// Median over the rounds of a's speed over b's, each round's pair measured
// close together; nothing without both.
std::optional<double> speed_ratio_value(const throughput_job *a, const throughput_job *b) {
    // Index r has to mean the same round in both jobs, so differing numbers of rounds give no
    // ratio. Equal sizes and a nonempty a also make b nonempty.
    if (a == nullptr || b == nullptr || a->seconds.size() != b->seconds.size() ||
        a->seconds.empty())
        return std::nullopt;
    // The median is taken of the ratios, not the ratio of the medians. With equal bytes, a at 0.5,
    // 0.4 and 0.8 s and b at 1.0, 1.2 and 1.2 s give 2.0, 3.0 and 1.5, so the result is 2.0,
    // although the medians alone (1.2 / 0.5) would give 2.4.
    std::vector<double> ratios;
    // The bytes include the repeats, which lets a short input be compared with a long one: 64 KiB
    // converted 256 times weighs the same as 16 MiB converted once.
    const double bytes_a = static_cast<double>(a->input_bytes * a->repeats);
    const double bytes_b = static_cast<double>(b->input_bytes * b->repeats);
    for (size_t r = 0; r < a->seconds.size(); ++r)
        ratios.push_back((bytes_a / a->seconds[r]) / (bytes_b / b->seconds[r]));
    return median(ratios);
}

// The lowest and highest of the per-round ratios of a's speed over b's.
std::optional<std::pair<double, double>> speed_ratio_range(const throughput_job *a,
                                                           const throughput_job *b) {
    if (a == nullptr || b == nullptr || a->seconds.size() != b->seconds.size() ||
        a->seconds.empty())
        return std::nullopt;
    std::vector<double> ratios;
    for (size_t r = 0; r < a->seconds.size(); ++r)
        ratios.push_back(b->seconds[r] / a->seconds[r] * static_cast<double>(a->input_bytes) /
                         static_cast<double>(b->input_bytes));
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    return std::pair{*low, *high};
}

// Two decimals for display only; goals are tested on the unrounded value.
std::string shown_ratio(std::optional<double> ratio) {
    return ratio ? fixed(*ratio, 2) + "×" : "—";
}

std::string speed_ratio(const throughput_job *a, const throughput_job *b) {
    return shown_ratio(speed_ratio_value(a, b));
}

// Lists the distinct corpus names in order of first appearance, which fixes the order of the table
// lines. The flag separates the main measurements from the size sweep, whose rows carry the input
// size as their corpus name.
std::vector<std::string> corpora_in_order(const job_rows &rows, bool sweep) {
    std::vector<std::string> names;
    for (const throughput_job *job : rows) {
        if (job->sweep == sweep &&
            std::find(names.begin(), names.end(), job->corpus) == names.end())
            names.push_back(job->corpus);
    }
    return names;
}

// The module's rows of a corpus, one converter name each: "module" on the
// clean corpora, one per policy on the dirty one.
std::vector<std::string> module_converters(const job_rows &rows, const std::string &corpus) {
    // This is a prefix match, so "module, restore hex" is included wherever such a row exists. A
    // converter measured both in chunks and in one call has two rows but is named once.
    std::vector<std::string> names;
    for (const throughput_job *job : rows) {
        if (job->corpus == corpus && !job->sweep && job->converter.starts_with("module") &&
            std::find(names.begin(), names.end(), job->converter) == names.end())
            names.push_back(job->converter);
    }
    return names;
}

// ", drop" for "module, drop"; nothing for "module".
std::string policy_suffix(const std::string &converter) {
    // 8 is the length of "module, ", comma and space included. The suffix is printed straight
    // after the corpus name, so a dirty corpus under the drop policy reads "dirty, drop".
    return converter.starts_with("module, ") ? ", " + converter.substr(8) : "";
}

// The line lengths, ASCII shares and HKSCS share below are literal text, not values taken from the
// run. A change to the corpora has to be carried over here by hand. A negative pinned_cpu means
// that the run was not pinned.
void print_header(const run_summary &s) {
    std::cout << "## BIG5-HKSCS:2004 and Unicode: throughput and call cost\n\n"
              << "- Machine: " << s.cpu << ", " << s.cores << " cores (nproc)"
              << (s.pinned_cpu >= 0 ? ", run pinned to CPU " + std::to_string(s.pinned_cpu) : "")
              << "\n"
              << "- Corpora from fixed seeds, each one text written in BIG5-HKSCS ("
              << s.corpus_bytes / MIB
              << " MiB), UCS-4LE, UTF-8 and UTF-16LE, so that every pair converts the same "
                 "characters; a "
                 "warm-up round, then "
              << s.rounds
              << " timed rounds, each running every measurement of every pair once, "
                 "interleaved; medians. Mixed, ascii, two-byte and dirty draw every character "
                 "on its own; doc-mixed (Chinese runs between English words, numbers and "
                 "markup, about 30 % ASCII) and doc-chinese (prose in indented paragraphs, about "
                 "4 % ASCII) are shaped like documents: lines of 40 to 80 characters, runs of a "
                 "few to a few dozen Chinese characters of Zipf-like frequencies, 1 % of them "
                 "HKSCS.\n"
              << "- MB/s: 10^6 input bytes per second, in the pair's source encoding. ns/char: per "
                 "character, an illegal sequence counting as one. Spread: (slowest − fastest) / "
                 "median over the rounds. Allocations: the most seen during one conversion of the "
                 "input.\n";
    // These pairs have no measurements to show, so they are named here to keep their absence from
    // the tables from going unnoticed.
    if (!s.not_built.empty()) {
        std::cout << "- Not run, their modules not being built:";
        for (const std::string &key : s.not_built)
            std::cout << " " << key;
        std::cout << "\n";
    }
    std::cout << "\n";
}

// Only a module whose output passed its checks can meet a goal.
std::string goal_verdict(const pair_definition &pair, const std::string &corpus,
                         const throughput_job *module, std::optional<double> chunk_ratio) {
    // An empty cell means that no goal applies: either the pair sets none or it sets one on
    // another corpus.
    if (pair.goal == 0 || corpus != pair.goal_corpus)
        return "";
    const std::string goal = "≥ " + fixed(pair.goal, 1) + "×";
    // Without a ratio there is nothing to judge, so the goal stands alone without a verdict.
    if (module == nullptr || !chunk_ratio)
        return goal;
    if (!module->failure.empty())
        return goal + ", **output FAILED**";
    // The exact ratio is compared, not the printed one. With a goal of 3, a ratio of 2.996 appears
    // as "3.00×" in its own column and still reads "not met".
    return goal + (*chunk_ratio >= pair.goal ? ", met" : ", **not met**");
}

void print_summary(const run_summary &s, const std::vector<throughput_job> &jobs) {
    std::cout << "## Module against the C library, every pair\n\n"
              << "MB/s in 64 KiB chunks; the ratios are the medians of the per-round ratios, so "
                 "they need not be the quotients of the medians beside them. On the dirty corpus "
                 "the module drops illegal input and the C library skips it (//IGNORE). A goal "
                 "is set on one corpus in 64 KiB chunks.\n\n"
              << "| pair | corpus | module | C library | ICU | module / libc, 64 KiB chunks | "
                 "module / libc, one call | goal |\n"
              << "|---|---|---:|---:|---:|---:|---:|---|\n";
    for (const pair_summary &p : s.pairs) {
        const job_rows rows = rows_of(jobs, p.definition.key);
        for (const std::string &corpus : corpora_in_order(rows, false)) {
            // A corpus with a "module, drop" row is represented by that policy, the nearest to a C
            // library that skips illegal input. Other corpora use the plain "module" row. The
            // remaining policies appear in the ratio table of their pair.
            const std::vector<std::string> modules = module_converters(rows, corpus);
            const std::string converter =
                std::find(modules.begin(), modules.end(), "module, drop") != modules.end()
                    ? "module, drop"
                    : "module";
            const throughput_job *module = find_converter(rows, corpus, converter, CHUNKS);
            const throughput_job *libc = find_job(rows, corpus, CHUNKS, job_role::libc, false);
            // The C library's row in chunks is the yardstick of this table, so a corpus without
            // one gets no line. A missing module or ICU row merely turns its cells into dashes.
            if (libc == nullptr)
                continue;
            // Computed once and used twice, for the ratio column and for the goal, so the two
            // cannot disagree.
            const std::optional<double> chunks = speed_ratio_value(module, libc);
            std::cout << "| " << p.definition.title() << " | " << corpus << policy_suffix(converter)
                      << " | " << throughput(module) << " | " << throughput(libc) << " | "
                      << throughput(find_converter(rows, corpus, "ICU ibm-1375", CHUNKS)) << " | "
                      << shown_ratio(chunks) << " | "
                      << speed_ratio(find_converter(rows, corpus, converter, ONE_CALL),
                                     find_job(rows, corpus, ONE_CALL, job_role::libc, false))
                      << " | " << goal_verdict(p.definition, corpus, module, chunks) << " |\n";
        }
    }
    std::cout << "\n";
}

// This has to equal the converter name in the jobs exactly, as it is passed to find_converter;
// otherwise the restoration table stays empty.
constexpr const char *RESTORING = "module, restore hex";
// As a ratio of speeds, 0.5 allows restoration to take up to twice the time of the plain module.
constexpr double RESTORATION_GOAL = 0.5;

// A ratio, with the lowest and highest of the rounds in brackets.
std::string ratio_with_range(const throughput_job *a, const throughput_job *b) {
    // The range and the median are refused under the same conditions, so this one test covers both
    // parts of the cell.
    const std::optional<std::pair<double, double>> range = speed_ratio_range(a, b);
    if (!range)
        return "—";
    return speed_ratio(a, b) + " (" + fixed(range->first, 2) + "–" + fixed(range->second, 2) + ")";
}

void print_restoration(const run_summary &s, const std::vector<throughput_job> &jobs) {
    std::cout << "## Hex restoration, every pair\n\n"
              << "The module restoring both kinds of hex sequence against the same module "
                 "without, on the same text: each clean corpus, which holds no hex sequence, and "
                 "each document-shaped text with a sequence after every 64th line (+ hex), which "
                 "the module without restoration writes as text. MB/s in 64 KiB chunks; the "
                 "ratios are the medians of the per-round ratios, the lowest and highest in "
                 "brackets. Goal: ≥ "
              << fixed(RESTORATION_GOAL, 1) << "×.\n\n"
              << "| pair | corpus | module | restoring | restoring / module, 64 KiB chunks | "
                 "one call | goal |\n"
              << "|---|---|---:|---:|---:|---:|---|\n";
    for (const pair_summary &p : s.pairs) {
        const job_rows rows = rows_of(jobs, p.definition.key);
        for (const std::string &corpus : corpora_in_order(rows, false)) {
            const throughput_job *restoring = find_converter(rows, corpus, RESTORING, CHUNKS);
            const throughput_job *module = find_converter(rows, corpus, "module", CHUNKS);
            // Both rows in chunks are needed for a line. If just the one-call rows are missing,
            // the line stays and that cell is a dash.
            if (restoring == nullptr || module == nullptr)
                continue;
            const std::optional<double> ratio = speed_ratio_value(restoring, module);
            // A speed says nothing if either side wrote wrong output, so a failure on either side
            // takes precedence over the goal. The rows in chunks are the ones consulted; a failure
            // in one call shows in the pair's own throughput table. If there is no ratio, the cell
            // reads "not met".
            const bool failed = !restoring->failure.empty() || !module->failure.empty();
            std::cout << "| " << p.definition.title() << " | " << corpus << " | "
                      << throughput(module) << " | " << throughput(restoring) << " | "
                      << ratio_with_range(restoring, module) << " | "
                      << ratio_with_range(find_converter(rows, corpus, RESTORING, ONE_CALL),
                                          find_converter(rows, corpus, "module", ONE_CALL))
                      << " | "
                      << (failed                                ? "**output FAILED**"
                          : ratio && *ratio >= RESTORATION_GOAL ? "met"
                                                                : "**not met**")
                      << " |\n";
        }
    }
    std::cout << "\n";
}

void print_baseline(const run_summary &s, const std::vector<throughput_job> &jobs) {
    // An empty directory means that the run had no baseline, and the whole section is left out,
    // heading included.
    if (s.baseline_module_dir.empty())
        return;
    std::cout << "## Module against the baseline, every pair\n\n"
              << "Each pair's module against the baseline module, the same pair's module from `"
              << s.baseline_module_dir
              << "`, under the same policy on the same text, in the same rounds. MB/s in 64 KiB "
                 "chunks; the ratios are the medians of the per-round ratios of the module's "
                 "speed over the baseline's, the lowest and highest in brackets; below 1 the "
                 "module is slower.\n\n";
    // Pairs without a baseline module are collected first and named above the table, so that the
    // reader can tell a missing pair from a forgotten one.
    std::vector<std::string> without;
    for (const pair_summary &p : s.pairs) {
        if (p.definition.baseline_module_path.empty())
            without.push_back(p.definition.key);
    }
    if (!without.empty()) {
        std::cout << "Not in the baseline's directory, so run without it:";
        for (const std::string &key : without)
            std::cout << " " << key;
        std::cout << "\n\n";
    }
    std::cout << "| pair | corpus | module | baseline | module / baseline, 64 KiB chunks | "
                 "one call |\n"
              << "|---|---|---:|---:|---:|---:|\n";
    for (const pair_summary &p : s.pairs) {
        const job_rows rows = rows_of(jobs, p.definition.key);
        for (const std::string &corpus : corpora_in_order(rows, false)) {
            for (const std::string &converter : module_converters(rows, corpus)) {
                // The baseline's row is named by putting BASELINE_ROW before the module's own
                // converter name. That sets each policy against the same policy of the baseline,
                // and it works only as long as the jobs are named by the same rule.
                const std::string baseline = BASELINE_ROW + converter;
                const throughput_job *module = find_converter(rows, corpus, converter, CHUNKS);
                const throughput_job *base = find_converter(rows, corpus, baseline, CHUNKS);
                if (module == nullptr || base == nullptr)
                    continue;
                // Either side's failure marks the line, but the figures are still printed. The
                // mark goes into the last cell, as this table has no column for a verdict.
                const bool failed = !module->failure.empty() || !base->failure.empty();
                std::cout << "| " << p.definition.title() << " | " << corpus
                          << policy_suffix(converter) << " | " << throughput(module) << " | "
                          << throughput(base) << " | " << ratio_with_range(module, base) << " | "
                          << ratio_with_range(find_converter(rows, corpus, converter, ONE_CALL),
                                              find_converter(rows, corpus, baseline, ONE_CALL))
                          << (failed ? " **output FAILED**" : "") << " |\n";
            }
        }
    }
    std::cout << "\n";
}

void print_throughput(const job_rows &rows) {
    std::cout << "### Throughput\n\n"
              << "| corpus | converter | calls | MB/s | ns/char | spread | allocations | output |\n"
              << "|---|---|---|---:|---:|---:|---:|---|\n";
    for (const throughput_job *job : rows) {
        // Sweep rows have their own table in print_sweep. Whatever else was measured for the pair
        // is listed here, whichever converter it belongs to, including rows that the ratio tables
        // skip.
        if (job->sweep)
            continue;
        std::cout << "| " << job->corpus << " | " << job->converter << " | " << job->calls << " | "
                  << throughput(mb_per_s(*job)) << " | " << fixed(ns_per_character(*job), 2)
                  << " | " << spread(job->seconds) << " | " << allocations(*job) << " | "
                  << verdict(*job) << " |\n";
    }
    std::cout << "\n";
}

void print_ratios(const job_rows &rows) {
    // The two optional columns are decided once for the whole pair. The heading, the alignment row
    // and the body below all test the same flags; if one of them left a test out, the cells would
    // no longer line up.
    const bool has_ceiling = std::any_of(rows.begin(), rows.end(), [](const throughput_job *job) {
        return job->role == job_role::dense_table;
    });
    const bool has_widening = std::any_of(rows.begin(), rows.end(), [](const throughput_job *job) {
        return job->role == job_role::widening;
    });
    std::cout << "### Module against the C library" << (has_ceiling ? " and the ceiling" : "")
              << "\n\n"
              << "Median of the per-round speed ratios; above 1 the module is faster. On the "
                 "dirty corpus each of the module's policies is set against the C library "
                 "skipping illegal input (//IGNORE).\n\n"
              << "| corpus | module / libc, 64 KiB chunks | module / libc, one call |"
              << (has_ceiling ? " module one call / dense-table decoder |" : "")
              << (has_widening ? " module, 64 KiB chunks / fastest ASCII widening |" : "") << "\n"
              << "|---|---:|---:|" << (has_ceiling ? "---:|" : "") << (has_widening ? "---:|" : "")
              << "\n";
    for (const std::string &corpus : corpora_in_order(rows, false)) {
        // Without a C library row there is nothing to divide by in the two columns that are always
        // present, so the corpus is skipped.
        if (find_job(rows, corpus, CHUNKS, job_role::libc, false) == nullptr)
            continue;
        for (const std::string &converter : module_converters(rows, corpus)) {
            // The lambda borrows corpus and converter by reference, which is fine because it is
            // used within the same pass of the loop.
            auto ratio = [&](const std::string &calls) {
                return speed_ratio(find_converter(rows, corpus, converter, calls),
                                   find_job(rows, corpus, calls, job_role::libc, false));
            };
            std::cout << "| " << corpus << policy_suffix(converter) << " | " << ratio(CHUNKS)
                      << " | " << ratio(ONE_CALL) << " |";
            // The empty calls string finds the dense-table row whatever its way of calling is
            // named. A ratio of 0.80× means that the module reaches 80 % of that decoder's speed;
            // a corpus without such a row shows a dash.
            if (has_ceiling)
                std::cout << " "
                          << speed_ratio(find_converter(rows, corpus, converter, ONE_CALL),
                                         find_job(rows, corpus, "", job_role::dense_table, false))
                          << " |";
            // Here the module's speed in chunks is the numerator, unlike in the ceiling column,
            // which uses one call.
            if (has_widening)
                std::cout << " "
                          << speed_ratio(find_converter(rows, corpus, converter, CHUNKS),
                                         find_job(rows, corpus, "", job_role::widening, false))
                          << " |";
            std::cout << "\n";
        }
    }
    std::cout << "\n";
}

// One point of the size sweep: the rows of the prefix jobs, or for the
// whole corpus those of its main measurement.
struct sweep_point {
    // The label is what the table shows, while corpus and sweep together are the key for find_job.
    // For a prefix the label and the corpus are the same string; for the whole corpus they differ.
    std::string label;
    std::string corpus;
    bool sweep;
};

void print_sweep(const run_summary &s, const job_rows &rows) {
    std::vector<sweep_point> points;
    for (const std::string &size : corpora_in_order(rows, true))
        points.push_back({size, size, true});
    // The bracketed figures are relative to the main measurement on the mixed corpus, so without
    // that row, or without any sweep rows, the section is dropped.
    if (points.empty() || find_job(rows, "mixed", "", job_role::module, false) == nullptr)
        return;
    // A copy goes to the end of the points as the last line, and this object stays at hand to name
    // the base of the comparisons.
    const sweep_point whole{"the corpus (" + std::to_string(s.corpus_bytes / MIB) +
                                " MiB of BIG5-HKSCS)",
                            "mixed", false};
    points.push_back(whole);
    std::cout << "### Input size sweep (mixed corpus)\n\n"
              << "Each smaller input is a prefix of the mixed corpus in the source encoding, "
                 "converted as often as it takes to make about 16 MiB per round (or as much as the "
                 "whole corpus, when that is less); the last row is "
                 "the mixed corpus's own measurement above. MB/s, and in brackets the speed "
                 "relative to the whole corpus (median of the per-round ratios).\n\n"
              << "| input | module, 64 KiB chunks | module, one call | libc, 64 KiB chunks | "
                 "libc, one call | allocations (module) |\n"
              << "|---|---:|---:|---:|---:|---:|\n";
    for (const sweep_point &point : points) {
        std::cout << "| " << point.label;
        // The larger figure of the module's two ways of calling; the C library's allocations do
        // not enter it.
        uint64_t module_allocations = 0;
        // The nesting yields module in chunks, module in one call, libc in chunks, libc in one
        // call, which is the order of the column headings. Changing one means changing the other.
        for (job_role role : {job_role::module, job_role::libc}) {
            for (const char *calls : {CHUNKS, ONE_CALL}) {
                const throughput_job *job = find_job(rows, point.corpus, calls, role, point.sweep);
                // The base has the same role and way of calling as the cell, so the bracket shows
                // the effect of the input size alone. On the last line job and base are the same
                // row, and the ratio is 1.00×.
                const throughput_job *base = find_job(rows, whole.corpus, calls, role, false);
                if (job == nullptr) {
                    // The dash still fills the cell, which keeps the later columns in place.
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

// The C library's time per call over the module's, round by round: the
// median, and the least and greatest of the rounds.
std::string call_speed_ratio(const call_job &job, const std::vector<const call_job *> &rows) {
    // The peer is found by name among the rows of the same pair, since the caller has already
    // filtered them.
    const auto peer = std::find_if(rows.begin(), rows.end(),
                                   [&job](const call_job *row) { return row->name == job.peer; });
    // The order of the tests matters: the peer is dereferenced only after it is known to exist. A
    // call that names no peer gets a dash.
    if (job.peer.empty() || peer == rows.end() ||
        (*peer)->ns_per_call.size() != job.ns_per_call.size() || job.ns_per_call.empty())
        return "—";
    std::vector<double> ratios;
    // Times are divided the other way round from speeds, the peer's over this call's, so above 1
    // still means that this call is faster. Peer times of 300, 330 and 280 ns against 120, 110 and
    // 140 ns give 2.5, 3.0 and 2.0, shown as "2.50× (2.00–3.00)".
    for (size_t r = 0; r < job.ns_per_call.size(); ++r)
        ratios.push_back((*peer)->ns_per_call[r] / job.ns_per_call[r]);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    return fixed(median(ratios), 2) + "× (" + fixed(*low, 2) + "–" + fixed(*high, 2) + ")";
}

void print_calls(const pair_summary &p, const std::vector<call_job> &calls) {
    std::vector<const call_job *> rows;
    for (const call_job &job : calls) {
        if (job.pair == p.definition.key)
            rows.push_back(&job);
    }
    // Returning here also protects rows.front() below, which needs at least one row.
    if (rows.empty())
        return;
    // The byte and character totals come from the data, but "4 ASCII, 6 two-byte" is literal text
    // and must be changed along with the test input.
    std::cout << "### Per call on a " << p.short_input_bytes << "-byte input ("
              << rows.front()->characters << " characters: 4 ASCII, 6 two-byte)\n\n"
              << "Against the C library: its time for the same work over the module's, the "
                 "median of the per-round ratios and their range; above 1 the module is "
                 "faster.\n\n"
              << "| call | ns/call | ns/char | spread | against the C library | allocations/call "
                 "| output |\n"
              << "|---|---:|---:|---:|---:|---:|---|\n";
    for (const call_job *job : rows) {
        const double ns = median(job->ns_per_call);
        // An empty expected output marks a call that converts nothing. It has no time per
        // character, and its output column reads "none" unless a failure was recorded.
        const bool converts = !job->expected.empty();
        std::cout << "| " << job->name << " | " << fixed(ns, 0) << " | "
                  << (converts ? fixed(ns / static_cast<double>(job->characters), 1) : "—") << " | "
                  << spread(job->ns_per_call) << " | " << call_speed_ratio(*job, rows) << " | "
                  << (allocations_counted() ? fixed(job->allocations_per_call, 1) : "not counted")
                  << " | "
                  << (!job->failure.empty() ? "**FAILED: " + job->failure + "**"
                      : converts            ? "identical to expected"
                                            : "none")
                  << " |\n";
    }
    std::cout << "\n";
}

void print_pair(const run_summary &s, const pair_summary &p,
                const std::vector<throughput_job> &jobs, const std::vector<call_job> &calls) {
    // Filtered once and shared by the three tables below; print_calls does its own filtering, as
    // it works on the other job list.
    const job_rows rows = rows_of(jobs, p.definition.key);
    std::cout << "## " << p.definition.title() << "\n\n"
              << "- Module: `" << p.definition.module_path << "`\n"
              << (p.definition.baseline_module_path.empty()
                      ? ""
                      : "- Baseline module: `" + p.definition.baseline_module_path + "`\n")
              << "- C library: iconv from " << libc_name(p.definition.d.from) << " to "
              << libc_name(p.definition.d.to) << "; ICU: " << icu_name(p.definition.d.from)
              << " to " << icu_name(p.definition.d.to) << " through UTF-16 (ucnv_convertEx).\n\n";
    print_throughput(rows);
    print_ratios(rows);
    print_sweep(s, rows);
    print_calls(p, calls);
}

void print_probes(const pair_summary &p) {
    std::cout << "\n"
              << display_name(p.definition.d.from) << " input, " << p.definition.title() << ":\n\n"
              << "| input | module, drop | libc //IGNORE |\n|---|---|---|\n";
    // "(the same)" rests on comparing the two recorded results as strings.
    for (const illegal_probe &probe : p.probes)
        std::cout << "| " << probe.input << " | " << probe.module_drop << " | " << probe.libc_ignore
                  << (probe.module_drop == probe.libc_ignore ? " (the same)" : "") << " |\n";
}

void print_allocation_check(const run_summary &s, const std::vector<throughput_job> &jobs,
                            const std::vector<call_job> &calls) {
    // Returning before the verdict matters: without counting, the sentence that no call allocated
    // would have nothing behind it.
    if (!allocations_counted()) {
        std::cout << "- Allocations: not counted in this build (its sanitizer owns malloc).\n";
        return;
    }
    // This uses the same two predicates as all_checks_passed, so the sentence in the report and
    // the overall result cannot contradict each other.
    const bool module_allocated =
        std::any_of(jobs.begin(), jobs.end(),
                    [](const throughput_job &j) { return allocated_in_module_calls(j); }) ||
        std::any_of(calls.begin(), calls.end(),
                    [](const call_job &c) { return allocated_in_module_calls(c); });
    std::cout << "- Allocations: the benchmark's own malloc, calloc and realloc count every call "
                 "in the process and forward it to the C library; opening one module handle was "
                 "seen to make";
    // The allocations made while opening a handle are shown for information and play no part in
    // the verdict that follows.
    for (size_t i = 0; i < s.pairs.size(); ++i)
        std::cout << (i == 0 ? " " : ", ") << s.pairs[i].allocations_to_open_handle << " ("
                  << s.pairs[i].definition.key << ")";
    std::cout << ". "
              << (module_allocated ? "**FAILED: a module allocated during _icv_iconv calls.**"
                                   : "No _icv_iconv call of any round allocated.")
              << "\n";
}

void print_checks(const run_summary &s, const std::vector<throughput_job> &jobs,
                  const std::vector<call_job> &calls) {
    // The survey is dereferenced without a test, so it must be set before print_report is called.
    const code_survey &v = *s.survey;
    // The number of mapped codes is a subtraction, which relies on the unmapped codes being part
    // of the grid. The code ranges in the text are literal and have to follow any change to the
    // survey's regions.
    std::cout << "## Checks\n\n"
              << "- Code survey: of the " << v.grid_codes
              << " two-byte codes of the grid the module maps " << v.grid_codes - v.unmapped.size()
              << ". The module, the C library and ICU read the same single code point from, and "
                 "write the same code back for, "
              << v.common.size() << " of the module's " << v.module_common
              << " common codes (A440–C67E, C940–F9D5), " << v.hkscs.size() << " of its "
              << v.module_hkscs << " HKSCS codes (leads 88–A0 and FA–FE, C6A1–C8FE) and "
              << v.symbols.size() << " of its " << v.module_symbols
              << " symbol codes (leads A1–A3, the documents' full-width punctuation among them); "
                 "the corpora draw only from those. Writing back left out "
              << v.read_alike_only
              << " codes of those regions that all three read alike. The dense table of the "
                 "ceiling decoder holds the module's "
                 "value for every code.\n"
              << "- Outputs: every conversion of every round is compared byte for byte with the "
                 "output the corpus generator wrote from the characters it drew. On the clean "
                 "corpora that is the text in the target encoding, the same for every converter, "
                 "so the modules, the C library, ICU and the dense-table decoder are checked "
                 "against each other. On the dirty corpus each source encoding has illegal "
                 "sequences of its own at the same places, and the module's drop, substitute and "
                 "hex policies are each checked against the generator's rendering of them "
                 "(nothing, \"?\", \"IL--XX\" per byte), in 64 KiB chunks and in one call alike. "
                 "The C library skipping illegal input (//IGNORE) treats them otherwise, so its "
                 "output on the dirty corpus is timed but not compared; \"A\", an illegal "
                 "sequence, \"B\", for each source encoding:\n";
    // The text above ends in a colon that these tables complete. Pairs without probes are passed
    // over, so no empty table appears.
    for (const pair_summary &p : s.pairs) {
        if (!p.probes.empty())
            print_probes(p);
    }
    std::cout << "\n";
    print_allocation_check(s, jobs, calls);
}

} // namespace

// The tables that span the pairs come first, the details of each pair after them and the checks
// last. Failures are only written into the text here; a caller that needs a result asks
// all_checks_passed.
void print_report(const run_summary &summary, const std::vector<throughput_job> &jobs,
                  const std::vector<call_job> &calls) {
    print_header(summary);
    print_summary(summary, jobs);
    print_restoration(summary, jobs);
    print_baseline(summary, jobs);
    for (const pair_summary &p : summary.pairs)
        print_pair(summary, p, jobs, calls);
    print_checks(summary, jobs, calls);
}

// Speed plays no part: a missed goal does not make this false. A row that was never compared
// passes unless it carries a failure or a judged allocation, and empty lists pass as well, because
// all_of is true for an empty range.
bool all_checks_passed(const std::vector<throughput_job> &jobs,
                       const std::vector<call_job> &calls) {
    const bool jobs_pass = std::all_of(jobs.begin(), jobs.end(), [](const throughput_job &j) {
        return j.failure.empty() && !allocated_in_module_calls(j);
    });
    const bool calls_pass = std::all_of(calls.begin(), calls.end(), [](const call_job &c) {
        return c.failure.empty() && !allocated_in_module_calls(c);
    });
    return jobs_pass && calls_pass;
}

} // namespace bench
