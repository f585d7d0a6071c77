// Throughput and per-call cost of the BIG5-HKSCS:2004 to UCS-4LE module,
// set against the C library's iconv, ICU and the plain loops that bound
// what such a converter can reach, all in one run and interleaved round by
// round. Every output is checked; see --help for the options.
#include "bench/alloc_count.h"
#include "bench/ceiling.h"
#include "bench/code_survey.h"
#include "bench/converters.h"
#include "bench/corpus.h"
#include "bench/measure.h"
#include "bench/report.h"
#include "generic_iconv/generic_iconv.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef ICV_BENCH_MODULE_PATH
#error "ICV_BENCH_MODULE_PATH names the module built beside the benchmark"
#endif

namespace {

using namespace bench;

constexpr size_t MIB = 1024 * 1024;
constexpr size_t UCS4_BYTES = 4;
constexpr size_t CALL_FAILED = static_cast<size_t>(-1);
constexpr double CALL_BATCH_MS = 20;
constexpr size_t SWEEP_SAMPLE_BYTES = 16 * MIB;

// How a whole input is handed to a converter.
enum class feed { chunks, one_call };
constexpr feed FEEDS[] = {feed::chunks, feed::one_call};

size_t chunk_size_of(feed f) {
    return f == feed::chunks ? CHUNK_BYTES : WHOLE_INPUT;
}

const char *label_of(feed f) {
    return f == feed::chunks ? "64 KiB chunks" : "one call";
}

struct options {
    size_t corpus_mib = 64;
    size_t rounds = 3;
    std::vector<std::string> corpora{"mixed", "ascii", "two-byte", "dirty"};
    std::vector<size_t> sweep_mib{1, 4, 16};
    bool per_call = true;
    std::string module_path = ICV_BENCH_MODULE_PATH;
};

constexpr const char *USAGE = R"(usage: icv_bench [options]
  --quick              8 MiB corpora, 2 rounds, sweep 1,4 (under a minute)
  --size-mib N         bytes of each corpus, in MiB (default 64)
  --rounds N           timed rounds after the warm-up round (default 3)
  --corpora LIST       some of mixed,ascii,two-byte,dirty (default all)
  --sweep-mib LIST     smaller inputs of the size sweep on the mixed corpus, whose
                       last point is the whole corpus, or none (default 1,4,16)
  --no-per-call        leave out the per-call cost on a 16-byte input
  --module PATH        the module to load (default: the one built with the benchmark)
)";

std::vector<std::string> split_list(const std::string &list) {
    std::vector<std::string> items;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        items.push_back(item);
    return items;
}

size_t positive_number(const std::string &text, const std::string &option) {
    const bool digits_only = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    if (!digits_only || std::stoull(text) == 0)
        throw std::invalid_argument(option + " wants a positive number, not " + text);
    return static_cast<size_t>(std::stoull(text));
}

options parse_options(int argc, char **argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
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
        } else if (arg == "--sweep-mib") {
            const std::string list = value();
            o.sweep_mib.clear();
            if (list != "none") {
                for (const std::string &size : split_list(list))
                    o.sweep_mib.push_back(positive_number(size, arg));
            }
        } else if (arg == "--no-per-call") {
            o.per_call = false;
        } else if (arg == "--module") {
            o.module_path = value();
        } else if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            std::exit(0);
        } else {
            throw std::invalid_argument("unknown option " + arg + "\n" + USAGE);
        }
    }
    return o;
}

// The shares of each corpus, per thousand characters.
corpus_mix mix_of(const std::string &name) {
    if (name == "mixed")
        return {.ascii = 250, .common = 650, .hkscs = 100, .illegal = 0};
    if (name == "ascii")
        return {.ascii = 1000, .common = 0, .hkscs = 0, .illegal = 0};
    if (name == "two-byte")
        return {.ascii = 0, .common = 870, .hkscs = 130, .illegal = 0};
    if (name == "dirty")
        return {.ascii = 248, .common = 643, .hkscs = 99, .illegal = 10};
    throw std::invalid_argument("unknown corpus " + name);
}

uint64_t seed_of(const std::string &name) {
    uint64_t seed = 0x5EED'B165'0000'0000ull;
    for (unsigned char c : name)
        seed = seed * 131 + c;
    return seed;
}

// Cores as nproc counts them: those this process may run on.
unsigned usable_cores() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 0;
}

// Keeps the run on one core, so that a migration cannot land in a sample.
int pin_to_current_cpu() {
    const int cpu = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

std::string cpu_model() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    }
    return "unknown";
}

// The converters of the run, opened once.
struct peers {
    explicit peers(const std::string &module_path)
        : module(module_path), stop(module, 0), drop(module, FLAG_ILLEGAL_DROP),
          substitute(module, FLAG_ILLEGAL_SUBST), hex(module, FLAG_ILLEGAL_TO_HEX), libc("UCS-4LE"),
          libc_ignore("UCS-4LE//IGNORE"), icu("ibm-1375") {}

    const module_handle &module_for(illegal_policy policy) const {
        switch (policy) {
        case illegal_policy::drop:
            return drop;
        case illegal_policy::substitute:
            return substitute;
        case illegal_policy::hex:
            return hex;
        default:
            return stop;
        }
    }

    icv_test::module module;
    module_handle stop;
    module_handle drop;
    module_handle substitute;
    module_handle hex;
    libc_descriptor libc;
    libc_descriptor libc_ignore;
    icu_converter icu;
};

uint64_t allocations_to_open_handle(const icv_test::module &module) {
    const uint64_t before = allocations_so_far();
    module_handle probe(module, 0);
    return allocations_so_far() - before;
}

std::string code_points(const std::vector<unsigned char> &ucs4le) {
    std::ostringstream out;
    for (size_t i = 0; i + UCS4_BYTES <= ucs4le.size(); i += UCS4_BYTES) {
        uint32_t v = 0;
        std::memcpy(&v, &ucs4le[i], UCS4_BYTES);
        out << (i == 0 ? "" : " ") << "U+" << std::hex << std::uppercase << v;
    }
    return out.str();
}

std::string converted(const iconv_like &converter, const std::string &text) {
    std::vector<unsigned char> out(text.size() * UCS4_BYTES * 8);
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const conversion c = convert(converter, {bytes, text.size()}, out, WHOLE_INPUT);
    out.resize(c.written_bytes);
    std::string shown = code_points(out);
    if (c.error != 0)
        shown += std::string(" (then ") + strerrorname_np(c.error) + ")";
    return shown;
}

std::vector<illegal_probe> probe_illegal_kinds(const peers &p) {
    const std::vector<std::pair<std::string, std::string>> kinds{
        {"80", "\x80"},        {"FF", "\xFF"},        {"81 0A", "\x81\x0A"},
        {"A4 7F", "\xA4\x7F"}, {"81 40", "\x81\x40"}, {"A3 C0", "\xA3\xC0"}};
    std::vector<illegal_probe> probes;
    for (const auto &[shown, bytes] : kinds) {
        const std::string text = "A" + bytes + "B";
        probes.push_back({"41 " + shown + " 42", converted(p.drop.converter(), text),
                          converted(p.libc_ignore.converter(true), text)});
    }
    return probes;
}

input_bytes bytes_of(const corpus &c) {
    return c.input;
}

throughput_job conversion_job(const corpus &c, const std::string &converter,
                              const std::string &calls,
                              std::function<conversion(output_area)> run) {
    throughput_job job;
    job.corpus = c.name;
    job.converter = converter;
    job.calls = calls;
    job.input_bytes = c.input.size();
    job.characters = c.characters;
    job.run = std::move(run);
    return job;
}

std::string policy_name(illegal_policy policy) {
    switch (policy) {
    case illegal_policy::drop:
        return "module, drop";
    case illegal_policy::substitute:
        return "module, substitute";
    case illegal_policy::hex:
        return "module, hex";
    default:
        return "module";
    }
}

void add_module_jobs(std::vector<throughput_job> &jobs, const peers &p, const corpus &c) {
    for (const auto &[policy, expected] : c.expected) {
        for (feed f : FEEDS) {
            const iconv_like module = p.module_for(policy).converter();
            throughput_job job = conversion_job(
                c, policy_name(policy), label_of(f), [&c, module, f](output_area out) {
                    return convert(module, bytes_of(c), out, chunk_size_of(f));
                });
            const bool reference = policy == illegal_policy::stop || policy == illegal_policy::drop;
            job.role = reference ? job_role::module : job_role::other;
            job.expected = expected;
            job.module_calls_only = true;
            jobs.push_back(std::move(job));
        }
    }
}

void add_peer_jobs(std::vector<throughput_job> &jobs, peers &p, const corpus &c) {
    for (feed f : FEEDS) {
        const iconv_like libc = c.dirty() ? p.libc_ignore.converter(true) : p.libc.converter(false);
        throughput_job job =
            conversion_job(c, c.dirty() ? "libc iconv //IGNORE" : "libc iconv", label_of(f),
                           [&c, libc, f](output_area out) {
                               return convert(libc, bytes_of(c), out, chunk_size_of(f));
                           });
        job.role = job_role::libc;
        if (c.dirty())
            job.not_compared_because = "skips illegal input its own way (see the probes)";
        else
            job.expected = c.expected.at(illegal_policy::stop);
        jobs.push_back(std::move(job));
    }
    if (c.dirty())
        return;
    for (feed f : FEEDS) {
        throughput_job job =
            conversion_job(c, "ICU ibm-1375", label_of(f), [&c, &icu = p.icu, f](output_area out) {
                return icu.convert(bytes_of(c), out, chunk_size_of(f));
            });
        job.expected = c.expected.at(illegal_policy::stop);
        jobs.push_back(std::move(job));
    }
}

conversion whole_input_written(const corpus &c, size_t written_bytes) {
    return {.consumed_bytes = c.input.size(), .written_bytes = written_bytes, .error = 0};
}

void add_ceiling_jobs(std::vector<throughput_job> &jobs, const corpus &c,
                      const std::vector<uint32_t> &dense_table) {
    if (!c.dirty()) {
        const std::vector<unsigned char> &expected = c.expected.at(illegal_policy::stop);
        throughput_job dense = conversion_job(
            c, "ceiling: dense-table decoder", "—", [&c, &dense_table](output_area out) {
                return whole_input_written(c,
                                           decode_with_dense_table(dense_table, bytes_of(c), out));
            });
        dense.role = job_role::dense_table;
        dense.expected = expected;
        jobs.push_back(std::move(dense));
        if (mix_of(c.name).ascii == 1000) {
            throughput_job widen =
                conversion_job(c, "ceiling: ASCII widening", "—", [&c](output_area out) {
                    return whole_input_written(c, widen_ascii(bytes_of(c), out));
                });
            widen.expected = expected;
            jobs.push_back(std::move(widen));
        }
    }
    const std::vector<unsigned char> &output = c.expected.begin()->second;
    throughput_job copy =
        conversion_job(c, "ceiling: memcpy of the output", "—", [&c, &output](output_area out) {
            std::memcpy(out.data(), output.data(), output.size());
            return whole_input_written(c, output.size());
        });
    copy.not_compared_because = "a copy";
    jobs.push_back(std::move(copy));
}

std::string size_label(size_t bytes) {
    return bytes % MIB == 0 ? std::to_string(bytes / MIB) + " MiB"
                            : std::to_string(bytes / 1024) + " KiB";
}

// Prefixes of the mixed corpus shorter than the whole, each converted often
// enough per round to make about SWEEP_SAMPLE_BYTES; the whole corpus is
// the sweep's last point, measured with the other corpora.
void add_sweep_jobs(std::vector<throughput_job> &jobs, const peers &p, const corpus &mixed,
                    const std::vector<size_t> &sweep_mib) {
    for (size_t mib : sweep_mib) {
        if (mib * MIB >= mixed.input.size())
            continue;
        const corpus_prefix prefix = whole_character_prefix(mixed, mib * MIB);
        const input_bytes in = input_bytes(mixed.input).first(prefix.input_bytes);
        const size_t repeats = std::max<size_t>(1, SWEEP_SAMPLE_BYTES / prefix.input_bytes);
        const std::pair<std::string, iconv_like> converters[] = {
            {"module", p.stop.converter()}, {"libc iconv", p.libc.converter(false)}};
        for (const auto &[name, converter] : converters) {
            for (feed f : FEEDS) {
                throughput_job job;
                job.corpus = size_label(mib * MIB);
                job.converter = name;
                job.calls = label_of(f);
                job.role = name == "module" ? job_role::module : job_role::libc;
                job.sweep = true;
                job.repeats = repeats;
                job.input_bytes = prefix.input_bytes;
                job.characters = prefix.characters;
                job.expected =
                    std::span<const unsigned char>(mixed.expected.at(illegal_policy::stop))
                        .first(prefix.characters * UCS4_BYTES);
                job.module_calls_only = name == "module";
                job.run = [in, converter, f, repeats](output_area out) {
                    conversion c;
                    for (size_t i = 0; i < repeats; ++i)
                        c = convert(converter, in, out, chunk_size_of(f));
                    return c;
                };
                jobs.push_back(std::move(job));
            }
        }
    }
}

// Four ASCII letters and six two-byte characters: 16 bytes, 10 characters.
struct short_input {
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> expected;
    size_t characters = 0;
};

short_input make_short_input(const code_survey &survey) {
    short_input s;
    auto add = [&s](std::initializer_list<unsigned char> bytes, uint32_t code_point) {
        s.bytes.insert(s.bytes.end(), bytes);
        for (int shift = 0; shift < 32; shift += 8)
            s.expected.push_back(static_cast<unsigned char>(code_point >> shift));
        ++s.characters;
    };
    // 'w': the next of six two-byte characters spread over the agreed codes.
    const std::string pattern = "AwwBwwCwwD";
    size_t wide = 0;
    for (char k : pattern) {
        if (k != 'w') {
            add({static_cast<unsigned char>(k)}, static_cast<unsigned char>(k));
            continue;
        }
        const agreed_character &a = survey.common.at((2 * wide++ + 1) * survey.common.size() / 12);
        add({static_cast<unsigned char>(a.code >> 8), static_cast<unsigned char>(a.code)},
            a.code_point);
    }
    return s;
}

size_t written_or_failed(size_t result, size_t room_before, size_t room_after) {
    return result == CALL_FAILED ? CALL_FAILED : room_before - room_after;
}

// One iconv-shaped conversion of `in` followed by its flush.
size_t convert_and_flush(const iconv_like &c, const short_input &in, output_area out) {
    char *src = reinterpret_cast<char *>(const_cast<unsigned char *>(in.bytes.data()));
    size_t src_left = in.bytes.size();
    char *dst = reinterpret_cast<char *>(out.data());
    size_t room = out.size();
    size_t r = c.call(c.handle, &src, &src_left, &dst, &room);
    if (c.call(c.handle, nullptr, nullptr, &dst, &room) == CALL_FAILED)
        r = CALL_FAILED;
    return written_or_failed(r, out.size(), room);
}

std::vector<call_job> make_call_jobs(peers &p, const short_input &in) {
    std::vector<call_job> calls;
    auto add = [&](std::string name, bool module_calls_only,
                   std::function<size_t(output_area)> call) {
        call_job job;
        job.name = std::move(name);
        job.module_calls_only = module_calls_only;
        job.characters = in.characters;
        job.expected = in.expected;
        job.call = std::move(call);
        calls.push_back(std::move(job));
    };
    add("module: one handle reused, _icv_iconv + flush", true,
        [&p, &in](output_area out) { return convert_and_flush(p.stop.converter(), in, out); });
    add("module: _icv_iconvstr (a handle per call)", false, [&p, &in](output_area out) {
        size_t src_left = in.bytes.size();
        size_t room = out.size();
        const size_t r = p.module.iconvstr(
            reinterpret_cast<char *>(const_cast<unsigned char *>(in.bytes.data())), &src_left,
            reinterpret_cast<char *>(out.data()), &room, 0);
        return written_or_failed(r, out.size(), room);
    });
    add("libc: one descriptor reused, iconv + reset", false,
        [&p, &in](output_area out) { return convert_and_flush(p.libc.converter(false), in, out); });
    add("libc: iconv_open + iconv + iconv_close", false, [&in](output_area out) {
        iconv_t cd = iconv_open("UCS-4LE", "BIG5-HKSCS");
        if (cd == reinterpret_cast<iconv_t>(-1))
            return CALL_FAILED;
        char *src = reinterpret_cast<char *>(const_cast<unsigned char *>(in.bytes.data()));
        size_t src_left = in.bytes.size();
        char *dst = reinterpret_cast<char *>(out.data());
        size_t room = out.size();
        const size_t r = iconv(cd, &src, &src_left, &dst, &room);
        iconv_close(cd);
        return written_or_failed(r, out.size(), room);
    });
    return calls;
}

// Output room for the largest output of any job, touched once so that no
// page fault lands in a sample.
std::vector<unsigned char> work_area(const std::vector<corpus> &corpora) {
    size_t bytes = 0;
    for (const corpus &c : corpora) {
        bytes = std::max(bytes, c.input.size() * UCS4_BYTES);
        for (const auto &[policy, expected] : c.expected)
            bytes = std::max(bytes, expected.size());
    }
    return std::vector<unsigned char>(bytes + CHUNK_BYTES, 0xA5);
}

int run(const options &o) {
    run_summary summary;
    summary.cores = usable_cores();
    summary.pinned_cpu = pin_to_current_cpu();
    summary.cpu = cpu_model();
    summary.module_path = o.module_path;
    summary.corpus_bytes = o.corpus_mib * MIB;
    summary.rounds = o.rounds;

    std::cerr << "loading " << o.module_path << "\n";
    peers p(o.module_path);
    summary.allocations_to_open_handle = allocations_to_open_handle(p.module);
    if (allocations_counted() && summary.allocations_to_open_handle == 0)
        throw std::runtime_error("opening a module handle was not seen to allocate: the "
                                 "allocation counts would not reach the module");

    std::cerr << "surveying the code grid through the module, the C library and ICU\n";
    const code_survey survey = survey_grid(p.stop.converter(), p.libc.converter(false), p.icu);
    summary.survey = &survey;
    summary.probes = probe_illegal_kinds(p);

    std::vector<corpus> corpora;
    corpora.reserve(o.corpora.size());
    for (const std::string &name : o.corpora) {
        std::cerr << "generating corpus " << name << "\n";
        corpora.push_back(
            generate_corpus(name, mix_of(name), summary.corpus_bytes, survey, seed_of(name)));
    }

    std::vector<throughput_job> jobs;
    // Rows that are set against each other stay next to each other.
    for (const corpus &c : corpora) {
        add_module_jobs(jobs, p, c);
        add_peer_jobs(jobs, p, c);
        add_ceiling_jobs(jobs, c, survey.dense_table);
        if (c.name == "mixed")
            add_sweep_jobs(jobs, p, c, o.sweep_mib);
    }
    const short_input short_text = make_short_input(survey);
    std::vector<call_job> calls;
    if (o.per_call) {
        calls = make_call_jobs(p, short_text);
        calibrate(calls, CALL_BATCH_MS);
    }

    std::vector<unsigned char> work = work_area(corpora);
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

int main(int argc, char **argv) {
    try {
        return run(parse_options(argc, argv));
    } catch (const std::exception &e) {
        std::cerr << "icv_bench: " << e.what() << "\n";
        return 2;
    }
}
