// How fast the C library converts BIG5-HKSCS:2004 into UTF-8 through the
// adapter, set against its own BIG5-HKSCS converter on the same text in
// the same run: through iconv(3) in 64 KiB input chunks, and through
// iconv(1) on a file. The text is the benchmark's mixed corpus (25 % ASCII,
// 65 % common two-byte, 10 % HKSCS, from the codes on which the module,
// the C library and ICU agree), made by the benchmark's own generator.
//
// Usage: gconv_speed [--mib N] [--rounds N]   (defaults: 64 MiB, 5 rounds)
// GCONV_PATH, unless set already, is the build's gconv folder.
#include "bench/code_survey.h"
#include "bench/converters.h"
#include "bench/corpus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

constexpr size_t MIB = 1024 * 1024;
const char *const OURS = "BIG5-HKSCS2004";
const char *const THEIRS = "BIG5-HKSCS";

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

class utf8_descriptor {
  public:
    explicit utf8_descriptor(const char *from) : cd_(iconv_open("UTF-8", from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv_open(UTF-8, ") + from + ") failed");
    }
    ~utf8_descriptor() { iconv_close(cd_); }
    utf8_descriptor(const utf8_descriptor &) = delete;
    utf8_descriptor &operator=(const utf8_descriptor &) = delete;
    bench::iconv_like converter() const { return {::iconv, cd_}; }

  private:
    iconv_t cd_;
};

// One conversion of the whole input through iconv(3); returns seconds.
double time_iconv3(const utf8_descriptor &d, const std::vector<unsigned char> &input,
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

// One run of iconv(1) on the file, its output thrown away; returns seconds.
double time_iconv1(const char *from, const std::string &file) {
    const std::string from_arg = std::string("-f") + from;
    const char *argv[] = {"iconv",       from_arg.c_str(), "-tUTF-8",
                          "-o/dev/null", file.c_str(),     nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "iconv", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        throw std::runtime_error("cannot run iconv");
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = seconds_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string("iconv -f ") + from + " failed");
    return s;
}

struct options {
    size_t mib = 64;
    int rounds = 5;
};

options parse(int argc, char **argv) {
    options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--mib")
            o.mib = std::stoul(argv[i + 1]);
        else if (arg == "--rounds")
            o.rounds = std::stoi(argv[i + 1]);
        else
            throw std::invalid_argument("usage: gconv_speed [--mib N] [--rounds N]");
    }
    return o;
}

struct row {
    const char *route;
    std::vector<double> ours, theirs, ratios;
};

void print_row(const row &r, double mb) {
    std::printf("| %s | %.0f | %.0f | %.2fx |\n", r.route, mb / median(r.ours),
                mb / median(r.theirs), median(r.ratios));
}

} // namespace

int main(int argc, char **argv) try {
    setenv("GCONV_PATH", ICV_GCONV_DIR, 0);
    const options o = parse(argc, argv);

    std::cerr << "surveying the code grid through the module, the C library and ICU\n";
    const icv_test::module module(ICV_BENCH_MODULE_PATH);
    const bench::module_handle stop(module, 0);
    const bench::libc_descriptor libc("UCS-4LE");
    bench::icu_converter icu("ibm-1375");
    const bench::code_survey survey = survey_grid(stop.converter(), libc.converter(false), icu);
    std::cerr << "generating the mixed corpus, " << o.mib << " MiB\n";
    const bench::corpus mixed =
        bench::generate_corpus("mixed", {.ascii = 250, .common = 650, .hkscs = 100, .illegal = 0},
                               o.mib * MIB, survey, seed_of("mixed"));
    const std::string file = "/tmp/gconv_speed_mixed.big5";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(mixed.input.data()),
               static_cast<std::streamsize>(mixed.input.size()));

    const utf8_descriptor ours(OURS);
    const utf8_descriptor theirs(THEIRS);
    std::vector<unsigned char> out(mixed.input.size() * 2 + bench::CHUNK_BYTES);
    std::vector<unsigned char> ours_utf8, theirs_utf8;
    time_iconv3(ours, mixed.input, out, &ours_utf8);
    time_iconv3(theirs, mixed.input, out, &theirs_utf8);
    if (ours_utf8 != theirs_utf8)
        throw std::runtime_error("the two converters disagree on the corpus");

    row iconv3{"iconv(3), 64 KiB chunks", {}, {}, {}};
    row iconv1{"iconv(1) on a file", {}, {}, {}};
    for (int round = 0; round < o.rounds; ++round) {
        std::cerr << "round " << round + 1 << " of " << o.rounds << "\n";
        const double a = time_iconv3(ours, mixed.input, out, nullptr);
        const double b = time_iconv3(theirs, mixed.input, out, nullptr);
        iconv3.ours.push_back(a);
        iconv3.theirs.push_back(b);
        iconv3.ratios.push_back(b / a);
        const double c = time_iconv1(OURS, file);
        const double d = time_iconv1(THEIRS, file);
        iconv1.ours.push_back(c);
        iconv1.theirs.push_back(d);
        iconv1.ratios.push_back(d / c);
    }
    std::remove(file.c_str());

    const double mb = static_cast<double>(mixed.input.size()) / 1e6;
    std::printf("mixed corpus, %.1f MB, BIG5-HKSCS:2004 into UTF-8, MB/s of input (median of %d "
                "rounds)\n\n",
                mb, o.rounds);
    std::printf("| route | BIG5-HKSCS2004 (adapter) | BIG5-HKSCS (C library) | ratio |\n");
    std::printf("|---|---:|---:|---:|\n");
    print_row(iconv3, mb);
    print_row(iconv1, mb);
    return 0;
} catch (const std::exception &e) {
    std::cerr << "gconv_speed: " << e.what() << "\n";
    return 1;
}
