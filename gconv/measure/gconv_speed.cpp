// How fast the C library converts between BIG5-HKSCS:2004 and UTF-8
// through the adapter, set against its own BIG5-HKSCS converter on the
// same text in the same run, both ways: through iconv(3) in 64 KiB input
// chunks, and through iconv(1) on a file. The text is the benchmark's mixed
// corpus (25 % ASCII, 65 % common two-byte, 10 % HKSCS, from the codes
// that the modules, the C library and ICU all read and write back alike),
// in BIG5-HKSCS and in UTF-8, made by the benchmark's own generator.
//
// Usage: gconv_speed [--mib N] [--rounds N] [--baseline-gconv-dir DIR]
// (defaults: 64 MiB, 5 rounds). GCONV_PATH, unless set already, is the
// build's gconv folder. With --baseline-gconv-dir, iconv(1) also runs with
// GCONV_PATH=DIR, another build's gconv folder, in the same rounds, and a
// second table sets the adapter against that one; iconv(3) cannot, since a
// process reads GCONV_PATH once and both adapters answer to the same names.
#include "bench/code_survey.h"
#include "bench/converters.h"
#include "bench/corpus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

constexpr size_t MIB = 1024 * 1024;
const char *const OURS = "BIG5-HKSCS2004";
const char *const THEIRS = "BIG5-HKSCS";
const char *const UTF8 = "UTF-8";

// The benchmark's seed for the corpus of this name.
uint64_t seed_of(const std::string &name) {
    uint64_t seed = 0x5EED'B165'0000'0000ull;
    for (unsigned char c : name)
        seed = seed * 131 + c;
    return seed;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class descriptor {
  public:
    descriptor(const char *to, const char *from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv_open(") + to + ", " + from + ") failed");
    }
    ~descriptor() { iconv_close(cd_); }
    descriptor(const descriptor &) = delete;
    descriptor &operator=(const descriptor &) = delete;
    bench::iconv_like converter() const { return {::iconv, cd_}; }

  private:
    iconv_t cd_;
};

// One conversion of the whole input through iconv(3); returns seconds.
double time_iconv3(const descriptor &d, const std::vector<unsigned char> &input,
                   std::vector<unsigned char> &out, std::vector<unsigned char> *kept) {
    const auto start = std::chrono::steady_clock::now();
    const bench::conversion c = bench::convert(d.converter(), input, out, bench::CHUNK_BYTES);
    const double s = seconds_since(start);
    if (c.error != 0 || c.consumed_bytes != input.size())
        throw std::runtime_error("iconv(3) stopped early");
    if (kept != nullptr)
        kept->assign(out.begin(), out.begin() + static_cast<long>(c.written_bytes));
    return s;
}

// This process's environment with GCONV_PATH set to gconv_dir.
std::vector<std::string> environment_with_gconv_path(const std::string &gconv_dir) {
    std::vector<std::string> variables{"GCONV_PATH=" + gconv_dir};
    for (char **variable = environ; *variable != nullptr; ++variable) {
        if (!std::string_view(*variable).starts_with("GCONV_PATH="))
            variables.emplace_back(*variable);
    }
    return variables;
}

// One run of iconv(1) on the file, its output written to `output`, with
// this process's environment or GCONV_PATH=gconv_dir; returns seconds.
double time_iconv1(const char *from, const char *to, const std::string &file,
                   const std::string &gconv_dir = "", const std::string &output = "/dev/null") {
    const std::string from_arg = std::string("-f") + from;
    const std::string to_arg = std::string("-t") + to;
    const std::string output_arg = "-o" + output;
    const char *argv[] = {"iconv",      from_arg.c_str(), to_arg.c_str(), output_arg.c_str(),
                          file.c_str(), nullptr};
    std::vector<std::string> variables;
    std::vector<char *> envp;
    if (!gconv_dir.empty()) {
        variables = environment_with_gconv_path(gconv_dir);
        for (std::string &variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
    }
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "iconv", nullptr, nullptr, const_cast<char **>(argv),
                     envp.empty() ? environ : envp.data()) != 0)
        throw std::runtime_error("cannot run iconv");
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = seconds_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string("iconv -f ") + from + " -t " + to + " failed");
    return s;
}

void write_file(const std::string &path, const std::vector<unsigned char> &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

struct options {
    size_t mib = 64;
    int rounds = 5;
    std::string baseline_gconv_dir; // empty: no baseline adapter
};

options parse(int argc, char **argv) {
    options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--mib")
            o.mib = std::stoul(argv[i + 1]);
        else if (arg == "--rounds")
            o.rounds = std::stoi(argv[i + 1]);
        else if (arg == "--baseline-gconv-dir")
            o.baseline_gconv_dir = argv[i + 1];
        else
            throw std::invalid_argument(
                "usage: gconv_speed [--mib N] [--rounds N] [--baseline-gconv-dir DIR]");
    }
    return o;
}

struct row {
    std::string route;
    std::vector<double> ours, theirs, ratios;
};

void add_round(row *r, double ours_seconds, double theirs_seconds) {
    r->ours.push_back(ours_seconds);
    r->theirs.push_back(theirs_seconds);
    r->ratios.push_back(theirs_seconds / ours_seconds);
}

// MB/s of input: the BIG5-HKSCS text one way, the UTF-8 text the other;
// with_range, the lowest and highest ratio of the rounds after the median.
void print_row(const row &r, double mb, bool with_range = false) {
    std::printf("| %s | %.0f | %.0f | %.2fx", r.route.c_str(), mb / median(r.ours),
                mb / median(r.theirs), median(r.ratios));
    if (with_range) {
        const auto [low, high] = std::minmax_element(r.ratios.begin(), r.ratios.end());
        std::printf(" (%.2f–%.2f)", *low, *high);
    }
    std::printf(" |\n");
}

// One way between the text in BIG5-HKSCS and in UTF-8, named for a
// converter of BIG5-HKSCS: the adapter's or the C library's own.
struct way {
    bool into_utf8;
    const std::vector<unsigned char> *input;
    std::string file;
    row iconv3, iconv1;
    row iconv1_baseline; // the adapter against the baseline adapter

    const char *from(const char *big5hk) const { return into_utf8 ? big5hk : UTF8; }
    const char *to(const char *big5hk) const { return into_utf8 ? UTF8 : big5hk; }
    std::string name() const {
        return into_utf8 ? "BIG5-HKSCS:2004 into UTF-8" : "UTF-8 into BIG5-HKSCS:2004";
    }
};

// The codes the corpora are drawn from, surveyed as the benchmark surveys
// them: read through the module into UCS-4LE and written back through the
// reverse one, against the C library and ICU.
bench::code_survey survey_codes() {
    const icv_test::module reader(ICV_BENCH_READER_PATH);
    const icv_test::module writer(ICV_BENCH_WRITER_PATH);
    const bench::module_handle reads(reader, 0);
    const bench::module_handle writes(writer, 0);
    const bench::libc_descriptor libc_reads("UCS-4LE", THEIRS);
    const bench::libc_descriptor libc_writes(THEIRS, "UCS-4LE");
    bench::icu_converter icu_reads("ibm-1375", "UTF-32LE");
    bench::icu_converter icu_writes("UTF-32LE", "ibm-1375");
    return bench::survey_grid({reads.converter(), writes.converter(), libc_reads.converter(false),
                               libc_writes.converter(false), icu_reads, icu_writes});
}

// Both converters give the expected text.
void check_outputs(const way &w, const std::vector<unsigned char> &expected,
                   std::vector<unsigned char> &out) {
    for (const char *big5hk : {OURS, THEIRS}) {
        const descriptor d(w.to(big5hk), w.from(big5hk));
        std::vector<unsigned char> written;
        time_iconv3(d, *w.input, out, &written);
        if (written != expected)
            throw std::runtime_error(w.name() + ": the output of " + big5hk +
                                     " is not the corpus's text");
    }
}

// The baseline adapter's iconv(1) gives the expected text too.
void check_baseline_output(const way &w, const std::vector<unsigned char> &expected,
                           const std::string &gconv_dir) {
    const std::string written = w.file + ".baseline";
    time_iconv1(w.from(OURS), w.to(OURS), w.file, gconv_dir, written);
    std::ifstream in(written, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::remove(written.c_str());
    if (bytes != expected)
        throw std::runtime_error(w.name() + ": the output of the baseline adapter through iconv(1) "
                                            "is not the corpus's text");
}

// iconv(1) through the adapter and through the baseline adapter, which runs
// first every other round.
void add_baseline_round(way &w, const std::string &gconv_dir, int round) {
    const bool baseline_first = round % 2 != 0;
    double baseline = 0;
    if (baseline_first)
        baseline = time_iconv1(w.from(OURS), w.to(OURS), w.file, gconv_dir);
    const double ours = time_iconv1(w.from(OURS), w.to(OURS), w.file);
    if (!baseline_first)
        baseline = time_iconv1(w.from(OURS), w.to(OURS), w.file, gconv_dir);
    add_round(&w.iconv1_baseline, ours, baseline);
}

} // namespace

int main(int argc, char **argv) try {
    setenv("GCONV_PATH", ICV_GCONV_DIR, 0);
    const options o = parse(argc, argv);

    std::cerr << "surveying the code grid through the modules, the C library and ICU\n";
    const bench::code_survey survey = survey_codes();
    std::cerr << "generating the mixed corpus, " << o.mib << " MiB\n";
    using enum bench::text_encoding;
    const bench::corpus mixed = bench::generate_corpus(
        "mixed", {.ascii = 250, .common = 650, .hkscs = 100, .illegal = 0}, o.mib * MIB, survey,
        seed_of("mixed"), {{big5hkscs, utf8}, {utf8, big5hkscs}});
    const std::vector<unsigned char> &big5hk_text = mixed.input(big5hkscs).bytes;
    const std::vector<unsigned char> &utf8_text = mixed.input(utf8).bytes;

    std::vector<unsigned char> out(big5hk_text.size() * 2 + bench::CHUNK_BYTES);
    way ways[] = {
        {true, &big5hk_text, "/tmp/gconv_speed_mixed.big5", {}, {}, {}},
        {false, &utf8_text, "/tmp/gconv_speed_mixed.utf8", {}, {}, {}},
    };
    check_outputs(ways[0], utf8_text, out);
    check_outputs(ways[1], big5hk_text, out);
    const bool with_baseline = !o.baseline_gconv_dir.empty();
    for (way &w : ways) {
        write_file(w.file, *w.input);
        w.iconv3.route = w.name() + ", iconv(3), 64 KiB chunks";
        w.iconv1.route = w.name() + ", iconv(1) on a file";
        w.iconv1_baseline.route = w.iconv1.route;
    }
    if (with_baseline) {
        check_baseline_output(ways[0], utf8_text, o.baseline_gconv_dir);
        check_baseline_output(ways[1], big5hk_text, o.baseline_gconv_dir);
    }
    for (int round = 0; round < o.rounds; ++round) {
        std::cerr << "round " << round + 1 << " of " << o.rounds << "\n";
        for (way &w : ways) {
            const descriptor ours(w.to(OURS), w.from(OURS));
            const descriptor theirs(w.to(THEIRS), w.from(THEIRS));
            const double a = time_iconv3(ours, *w.input, out, nullptr);
            const double b = time_iconv3(theirs, *w.input, out, nullptr);
            add_round(&w.iconv3, a, b);
            const double c = time_iconv1(w.from(OURS), w.to(OURS), w.file);
            const double d = time_iconv1(w.from(THEIRS), w.to(THEIRS), w.file);
            add_round(&w.iconv1, c, d);
            if (with_baseline)
                add_baseline_round(w, o.baseline_gconv_dir, round);
        }
    }
    for (const way &w : ways)
        std::remove(w.file.c_str());

    std::printf("mixed corpus, %.1f MB in BIG5-HKSCS, %.1f MB in UTF-8; MB/s of input (median "
                "of %d rounds)\n\n",
                static_cast<double>(big5hk_text.size()) / 1e6,
                static_cast<double>(utf8_text.size()) / 1e6, o.rounds);
    std::printf("| route | BIG5-HKSCS2004 (adapter) | BIG5-HKSCS (C library) | ratio |\n");
    std::printf("|---|---:|---:|---:|\n");
    for (const way &w : ways) {
        const double mb = static_cast<double>(w.input->size()) / 1e6;
        print_row(w.iconv3, mb);
        print_row(w.iconv1, mb);
    }
    if (with_baseline) {
        std::printf("\nthe adapter against the baseline adapter of %s, the ratio the median of "
                    "the per-round ratios, the lowest and highest in brackets\n\n",
                    o.baseline_gconv_dir.c_str());
        std::printf("| route | BIG5-HKSCS2004 (adapter) | baseline adapter | ratio |\n");
        std::printf("|---|---:|---:|---:|\n");
        for (const way &w : ways)
            print_row(w.iconv1_baseline, static_cast<double>(w.input->size()) / 1e6, true);
    }
    return 0;
} catch (const std::exception &e) {
    std::cerr << "gconv_speed: " << e.what() << "\n";
    return 1;
}
