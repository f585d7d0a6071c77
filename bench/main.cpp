// Throughput and per-call cost of the conversion modules between
// BIG5-HKSCS:2004 and Unicode, each set against the C library's iconv and
// ICU for the same pair, and the plain loops that bound what such a
// converter can reach, all in one run and interleaved round by round. Every
// output is checked; see --help for the options.
#include "bench/alloc_count.h"
#include "bench/code_survey.h"
#include "bench/converters.h"
#include "bench/corpus.h"
#include "bench/document_text.h"
#include "bench/measure.h"
#include "bench/pair_jobs.h"
#include "bench/pairs.h"
#include "bench/report.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sched.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace bench;

constexpr size_t MIB = 1024 * 1024;
// The length calibrate() aims for when it sets how many calls make up one timed batch.
constexpr double CALL_BATCH_MS = 20;

// The run's settings, with defaults that parse_options() overwrites. Module paths are kept inside
// pairs, which holds each known pair even when only some are chosen, because the survey looks up
// two of them whatever the choice.
struct options {
    size_t corpus_mib = 64;
    size_t rounds = 3;
    std::vector<std::string> corpora{"mixed", "ascii",     "two-byte",
                                     "dirty", "doc-mixed", "doc-chinese"};
    std::vector<size_t> sweep_mib{1, 4, 16};
    bool per_call = true;
    std::string write_corpora_to; // empty: measure
    std::vector<pair_definition> pairs = known_pairs();
    std::vector<std::string> chosen_pairs; // empty: every pair whose module is built
    std::string baseline_module_dir;       // empty: no baseline
};

// Also appended to the messages for an unknown option or pair. The defaults and the --quick values
// quoted here are plain text, so they have to be changed together with the options members and
// parse_options().
constexpr const char *USAGE = R"(usage: icv_bench [options]
  --quick              8 MiB corpora, 2 rounds, sweep 1,4 (under a minute)
  --size-mib N         BIG5-HKSCS bytes of each corpus, in MiB (default 64); the
                       UCS-4LE and UTF-8 texts hold the same characters
  --rounds N           timed rounds after the warm-up round (default 3)
  --corpora LIST       some of mixed,ascii,two-byte,dirty, characters drawn one by
                       one, and doc-mixed,doc-chinese, shaped like documents
                       (default all)
  --pairs LIST         some of big5-ucs4,big5-utf8,big5-utf16le,utf8-big5,ucs4-big5
                       (default: every pair whose module the build has)
  --sweep-mib LIST     smaller inputs of the size sweep on the mixed corpus, whose
                       last point is the whole corpus, or none (default 1,4,16)
  --no-per-call        leave out the per-call cost on a 10-character input
  --write-corpora DIR  write each corpus's texts to DIR/CORPUS.ENCODING (big5hkscs,
                       ucs4le, utf8, utf16le) for other tools, and measure nothing
  --module PAIR=PATH   the module to load for PAIR (default: the one built with the
                       benchmark); a PATH alone is the big5-ucs4 module
  --module-dir DIR     every pair's module from DIR, such as an install's
                       PREFIX/lib/icv/modules; a pair whose module DIR lacks
                       does not run
  --baseline-module-dir DIR
                       also time each pair's module from DIR (another build's or
                       install's modules) as "baseline module", in the same rounds,
                       and set the module against it; a pair whose module DIR
                       lacks runs without
)";

// An empty list gives no items and a trailing comma adds none, but "a,,b" gives an empty item in
// the middle, which the callers then reject as an unknown name or a bad number.
std::vector<std::string> split_list(const std::string &list) {
    std::vector<std::string> items;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        items.push_back(item);
    return items;
}

// Digits are checked first because std::stoull alone would take a leading space or sign and would
// stop quietly at the x of "8x". A number too large for it throws std::out_of_range, which main()
// reports like other errors.
size_t positive_number(const std::string &text, const std::string &option) {
    const bool digits_only = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    if (!digits_only || std::stoull(text) == 0)
        throw std::invalid_argument(option + " wants a positive number, not " + text);
    return static_cast<size_t>(std::stoull(text));
}

// Returns a reference into the vector, so that callers can change the pair's module path in place.
// An unknown key throws and never gives a null or default pair.
pair_definition &pair_named(std::vector<pair_definition> &pairs, const std::string &key) {
    for (pair_definition &p : pairs) {
        if (p.key == key)
            return p;
    }
    throw std::invalid_argument("unknown pair " + key + "\n" + USAGE);
}

// Splits at the first equals sign, so a path may contain more of them: utf8-big5=/tmp/a=b.so sets
// the path /tmp/a=b.so. A bare path that contains one is read as PAIR=PATH.
void set_module_path(options &o, const std::string &value) {
    const size_t equals = value.find('=');
    if (equals == std::string::npos)
        pair_named(o.pairs, "big5-ucs4").module_path = value;
    else
        pair_named(o.pairs, value.substr(0, equals)).module_path = value.substr(equals + 1);
}

// A module directory that holds no module of a pair leaves the pair out, as
// a build without that module does.
void set_module_dir(options &o, const std::string &dir) {
    if (!std::filesystem::is_directory(dir))
        throw std::invalid_argument("--module-dir: " + dir + " is not a directory");
    // Replaces the path of every pair, also one set by an earlier --module. To take one module
    // from elsewhere, --module has to come after --module-dir. The empty path is the mark for "no
    // module" that pairs_to_run() looks for.
    for (pair_definition &p : o.pairs) {
        const std::filesystem::path module = std::filesystem::path(dir) / p.module_file();
        p.module_path = std::filesystem::exists(module) ? module.string() : "";
    }
}

// A pair whose module the baseline's directory lacks, such as one that
// the baseline's build did not have yet, runs without a baseline.
void set_baseline_module_dir(options &o, const std::string &dir) {
    // Since a missing module is accepted without an error, a mistyped directory would otherwise
    // turn the baseline off for all pairs unnoticed.
    if (!std::filesystem::is_directory(dir))
        throw std::invalid_argument("--baseline-module-dir: " + dir + " is not a directory");
    o.baseline_module_dir = dir;
    for (pair_definition &p : o.pairs) {
        const std::filesystem::path module = std::filesystem::path(dir) / p.module_file();
        p.baseline_module_path = std::filesystem::exists(module) ? module.string() : "";
    }
}

// Options apply from left to right and later ones win. As --quick sets three fields at once,
// "--quick --rounds 5" runs 5 timed rounds, while "--rounds 5 --quick" runs 2.
options parse_options(int argc, char **argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances the loop's own index, so the value is not read again as an option. It must be
        // called just once for each option that takes a value.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(arg + " wants a value");
            return argv[++i];
        };
        if (arg == "--quick") {
            o.corpus_mib = 8;
            o.rounds = 2;
            o.sweep_mib = {1, 4};
        } else if (arg == "--size-mib") {
            o.corpus_mib = positive_number(value(), arg);
        } else if (arg == "--rounds") {
            o.rounds = positive_number(value(), arg);
        } else if (arg == "--corpora") {
            o.corpora = split_list(value());
        } else if (arg == "--pairs") {
            o.chosen_pairs = split_list(value());
        } else if (arg == "--sweep-mib") {
            const std::string list = value();
            // The list replaces the defaults rather than adding to them, and "none" leaves it
            // empty.
            o.sweep_mib.clear();
            if (list != "none") {
                for (const std::string &size : split_list(list))
                    o.sweep_mib.push_back(positive_number(size, arg));
            }
        } else if (arg == "--no-per-call") {
            o.per_call = false;
        } else if (arg == "--write-corpora") {
            o.write_corpora_to = value();
        } else if (arg == "--module") {
            set_module_path(o, value());
        } else if (arg == "--module-dir") {
            set_module_dir(o, value());
        } else if (arg == "--baseline-module-dir") {
            set_baseline_module_dir(o, value());
        } else if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            std::exit(0);
        } else {
            throw std::invalid_argument("unknown option " + arg + "\n" + USAGE);
        }
    }
    return o;
}

// The pairs of the run, in the report's order.
std::vector<pair_definition> pairs_to_run(options &o, std::vector<std::string> &not_built) {
    // A pair asked for by name must have a module, or the run stops here. So not_built below is
    // filled only when no pairs were named, where a pair without a module is merely left out.
    for (const std::string &key : o.chosen_pairs) {
        if (pair_named(o.pairs, key).module_path.empty())
            throw std::invalid_argument("the build has no module for pair " + key);
    }
    std::vector<pair_definition> run;
    // Walks the known pairs, not the chosen list, so the order given to --pairs has no effect and
    // a key named twice runs once.
    for (const pair_definition &p : o.pairs) {
        const bool chosen =
            o.chosen_pairs.empty() ||
            std::find(o.chosen_pairs.begin(), o.chosen_pairs.end(), p.key) != o.chosen_pairs.end();
        if (!chosen)
            continue;
        if (p.module_path.empty())
            not_built.push_back(p.key);
        else
            run.push_back(p);
    }
    return run;
}

// The shares of each corpus, per thousand characters.
corpus_mix mix_of(const std::string &name) {
    // The four shares of a corpus add up to 1000. The dirty mix is close to the mixed one, with 10
    // characters in each thousand given over to illegal input: 248 + 643 + 99 + 10.
    if (name == "mixed")
        return {.ascii = 250, .common = 650, .hkscs = 100, .illegal = 0};
    if (name == "ascii")
        return {.ascii = 1000, .common = 0, .hkscs = 0, .illegal = 0};
    if (name == "two-byte")
        return {.ascii = 0, .common = 870, .hkscs = 130, .illegal = 0};
    if (name == "dirty")
        return {.ascii = 248, .common = 643, .hkscs = 99, .illegal = 10};
    // The last stop for a corpus name: run() tries document_shape_of() first, so a name neither
    // function knows ends here.
    throw std::invalid_argument("unknown corpus " + name);
}

// Text shaped like a document: Chinese with English words, numbers and
// markup between its runs, as on a web page; and Chinese prose in indented
// paragraphs, a number now and then.
std::optional<document_shape> document_shape_of(const std::string &name) {
    // The four segment kinds add up to 1000, as in 650 + 200 + 90 + 60. mean_run and
    // hkscs_per_mille describe the inside of the Chinese runs and are not part of that sum.
    if (name == "doc-mixed")
        return document_shape{.chinese_runs = 650,
                              .words = 200,
                              .numbers = 90,
                              .markup = 60,
                              .mean_run = 12,
                              .hkscs_per_mille = 10,
                              .indented_paragraphs = false};
    if (name == "doc-chinese")
        return document_shape{.chinese_runs = 950,
                              .words = 10,
                              .numbers = 40,
                              .markup = 0,
                              .mean_run = 12,
                              .hkscs_per_mille = 10,
                              .indented_paragraphs = true};
    // Not an error: it tells run() to look the name up with mix_of() instead.
    return std::nullopt;
}

// Derives the seed from the name alone, so a corpus gets the same seed whichever others are
// generated and in whatever order. The multiplication may overflow, which for an unsigned type
// wraps in a defined way.
uint64_t seed_of(const std::string &name) {
    uint64_t seed = 0x5EED'B165'0000'0000ull;
    for (unsigned char c : name)
        seed = seed * 131 + c;
    return seed;
}

// Cores as nproc counts them: those this process may run on.
unsigned usable_cores() {
    // Gives 0 when the affinity mask cannot be read. It has to run before pin_to_current_cpu(),
    // after which the mask would hold a single core.
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 0;
}

// Keeps the run on one core, so that a migration cannot land in a sample.
int pin_to_current_cpu() {
    // Picks the core the process happens to be on. If the mask cannot be set the run goes on
    // unpinned, and the result is -1 in place of a core number.
    const int cpu = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

// Takes the first "model name" line, skipping the colon and the space after it. Where
// /proc/cpuinfo is absent or has no such line, the result is "unknown".
std::string cpu_model() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    }
    return "unknown";
}

// The survey reads through the BIG5-HKSCS to UCS-4LE module and writes back
// through the reverse one, whichever pairs run, so that the corpora do not
// depend on the pairs chosen.
code_survey survey_codes(std::vector<pair_definition> &pairs) {
    // Both modules must be available even if neither pair was chosen. They are declared before the
    // handles opened from them, so they are destroyed after those handles.
    const icv_test::module reader(pair_named(pairs, "big5-ucs4").module_path);
    const icv_test::module writer(pair_named(pairs, "ucs4-big5").module_path);
    const module_handle reads(reader, 0);
    const module_handle writes(writer, 0);
    // The C library descriptors name the target encoding first, as iconv_open does, while the ICU
    // converters below name the source first.
    const libc_descriptor libc_reads("UCS-4LE", "BIG5-HKSCS");
    const libc_descriptor libc_writes("BIG5-HKSCS", "UCS-4LE");
    icu_converter icu_reads("ibm-1375", "UTF-32LE");
    icu_converter icu_writes("UTF-32LE", "ibm-1375");
    // Readers and writers alternate: module, C library, then ICU, each with its reading converter
    // ahead of its writing one.
    return survey_grid({reads.converter(), writes.converter(), libc_reads.converter(false),
                        libc_writes.converter(false), icu_reads, icu_writes});
}

std::vector<direction> directions_of(const std::vector<pair_definition> &pairs) {
    std::vector<direction> directions;
    for (const pair_definition &p : pairs)
        directions.push_back(p.d);
    return directions;
}

// Every pair's first seen source encoding shows the probes of its illegal
// kinds.
std::vector<pair_summary> summarise_pairs(const std::vector<std::unique_ptr<pair_peers>> &peers,
                                          const code_survey &survey) {
    std::vector<pair_summary> summaries;
    std::set<text_encoding> probed;
    for (const auto &p : peers) {
        pair_summary s;
        s.definition = p->definition;
        s.allocations_to_open_handle = allocations_to_open_handle(p->module.library);
        // Opening a handle is expected to allocate, so a count of zero while counting is on means
        // the counter does not see the module's allocations. Without this stop, the report would
        // show zero allocations per conversion as if they had been measured.
        if (allocations_counted() && s.allocations_to_open_handle == 0)
            throw std::runtime_error("opening a " + p->definition.key +
                                     " handle was not seen to allocate: the allocation counts "
                                     "would not reach the module");
        s.short_input_bytes = make_short_input(survey, p->definition.d).bytes.size();
        // The insertion reports true only the first time an encoding turns up. Of two pairs that
        // both read BIG5-HKSCS, the earlier one carries the probes.
        if (probed.insert(p->definition.d.from).second)
            s.probes = probe_illegal_kinds(*p);
        summaries.push_back(std::move(s));
    }
    return summaries;
}

const char *file_suffix(text_encoding e) {
    switch (e) {
    case text_encoding::big5hkscs:
        return "big5hkscs";
    case text_encoding::ucs4le:
        return "ucs4le";
    case text_encoding::utf16le:
        return "utf16le";
    // UTF-8 shares the default branch, so a further encoding needs a case of its own here or its
    // text would be written under the utf8 suffix.
    default:
        return "utf8";
    }
}

// The folder must already exist, as opening a stream creates no directories. A file of the same
// name is overwritten. A failed open is caught by the check after the write, because a failed
// stream refuses it.
void write_corpora(const std::vector<corpus> &corpora, const std::string &folder) {
    for (const corpus &c : corpora) {
        for (const auto &[encoding, text] : c.texts) {
            const std::string path = folder + "/" + c.name + "." + file_suffix(encoding);
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char *>(text.bytes.data()),
                      static_cast<std::streamsize>(text.bytes.size()));
            if (!out)
                throw std::runtime_error("cannot write " + path);
            std::cerr << "wrote " << path << "\n";
        }
    }
}

// Runs the benchmark in a fixed order: describe the machine, load the modules, survey the codes,
// generate the corpora, then build, calibrate and time the jobs. Each stage uses the results of
// those before it. The result is the exit status: 0 when the checks pass or the corpora were only
// written, 1 when an output check failed.
int run(options &o) {
    run_summary summary;
    summary.cores = usable_cores();
    summary.pinned_cpu = pin_to_current_cpu();
    summary.cpu = cpu_model();
    summary.corpus_bytes = o.corpus_mib * MIB;
    summary.rounds = o.rounds;
    summary.baseline_module_dir = o.baseline_module_dir;

    const std::vector<pair_definition> pairs = pairs_to_run(o, summary.not_built);
    if (pairs.empty())
        throw std::invalid_argument("no pair to run");
    // Held by pointer so that each pair_peers keeps its address while the vector grows.
    std::vector<std::unique_ptr<pair_peers>> peers;
    for (const pair_definition &p : pairs) {
        std::cerr << "loading " << p.module_path << "\n";
        if (!p.baseline_module_path.empty())
            std::cerr << "loading " << p.baseline_module_path << " (baseline)\n";
        peers.push_back(std::make_unique<pair_peers>(p));
    }

    std::cerr << "surveying the code grid both ways through the modules, the C library and ICU\n";
    // Given all the known pairs, not just those of this run. The summary keeps a pointer to the
    // survey, so the survey must live until the report is printed.
    const code_survey survey = survey_codes(o.pairs);
    summary.survey = &survey;
    summary.pairs = summarise_pairs(peers, survey);

    std::vector<corpus> corpora;
    corpora.reserve(o.corpora.size());
    for (const std::string &name : o.corpora) {
        std::cerr << "generating corpus " << name << "\n";
        if (const auto shape = document_shape_of(name))
            corpora.push_back(generate_document_corpus(name, *shape, summary.corpus_bytes, survey,
                                                       seed_of(name), directions_of(pairs)));
        else
            corpora.push_back(generate_corpus(name, mix_of(name), summary.corpus_bytes, survey,
                                              seed_of(name), directions_of(pairs)));
    }

    // Leaves before any job is built, but after loading and surveying, since the corpora are
    // generated from the survey.
    if (!o.write_corpora_to.empty()) {
        write_corpora(corpora, o.write_corpora_to);
        return 0;
    }

    std::vector<throughput_job> jobs;
    // One output buffer serves all the throughput jobs, so it is sized for the largest output any
    // pair and corpus may need.
    size_t room = 0;
    // Rows that are set against each other stay next to each other.
    for (const corpus &c : corpora) {
        for (const auto &p : peers) {
            add_corpus_jobs(jobs, *p, c, survey);
            // The size sweep hangs on this corpus: a --corpora list without "mixed" runs no sweep,
            // whatever --sweep-mib says.
            if (c.name == "mixed")
                add_sweep_jobs(jobs, *p, c, o.sweep_mib);
            room = std::max(room, output_room(p->definition, c));
        }
    }
    std::vector<short_input> short_texts;
    // Reserved up front so that later additions do not move the earlier inputs, from which call
    // jobs have already been made.
    short_texts.reserve(peers.size());
    std::vector<call_job> calls;
    if (o.per_call) {
        for (const auto &p : peers) {
            short_texts.push_back(make_short_input(survey, p->definition.d));
            for (call_job &job : make_call_jobs(*p, short_texts.back()))
                calls.push_back(std::move(job));
        }
        // Done once before the rounds, so that a job uses the same batch size in each of them.
        calibrate(calls, CALL_BATCH_MS);
    }

    // Touched once, so that no page fault lands in a sample.
    std::vector<unsigned char> work(room + CHUNK_BYTES, 0xA5);
    // Round 0 is the warm-up: its outputs are checked but its times are not kept. With 3 timed
    // rounds four are run, which is why the total passed on is one higher.
    for (size_t round = 0; round <= o.rounds; ++round) {
        std::cerr << (round == 0
                          ? "warm-up round"
                          : "round " + std::to_string(round) + " of " + std::to_string(o.rounds))
                  << "\n";
        run_round(jobs, calls, work, round, o.rounds + 1, round != 0);
    }

    print_report(summary, jobs, calls);
    return all_checks_passed(jobs, calls) ? 0 : 1;
}

} // namespace

// Errors from parsing and from the run both end here with status 2, which sets them apart from
// status 1, a finished run whose output was wrong.
int main(int argc, char **argv) {
    try {
        options o = parse_options(argc, argv);
        return run(o);
    } catch (const std::exception &e) {
        std::cerr << "icv_bench: " << e.what() << "\n";
        return 2;
    }
}
