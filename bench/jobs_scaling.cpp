// How icvconv -j scales on one large file: a text (the document-shaped
// corpus that icv_bench --write-corpora writes) repeated into a file of
// about a GiB, converted by icvconv with -j 1 up to the number of
// processors, to /dev/null and to a file, in rounds that take every count
// in turn; medians of wall and processor time. Every output written to a
// file is checked against that of -j 1, and the time it takes only to write
// that much output into a new file is given beside them, since the page
// cache bounds what any number of threads can reach there.
//
//   icv_jobs_bench --text FILE [options]   (see --help)
#include "bench/file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Times an external converter process rather than calling any conversion code itself. The options
// become one run: the text is repeated into an input file inside a private directory, an untimed
// -j 1 run leaves the reference output there, and each round then spawns the converter twice per
// thread count, once to /dev/null and once to a file. Wall and processor times gather in one
// record per count, in round order, and the report pairs them by that order. Failures travel as
// exceptions up to main, and the unwinding on the way removes the directory and its files.
extern char **environ;

namespace {

using bench::read_file;

constexpr uint64_t MIB = 1024 * 1024;
constexpr double GOAL_SPEED_UP = 4.0;
constexpr unsigned GOAL_JOBS = 8;
// How often a round writes its output's size alone; the fastest counts.
constexpr int WRITING_ATTEMPTS = 3;

// An empty jobs or work_dir means not chosen yet: run fills in the counts, and work_directory
// picks the parent directory. The text has no default, and parse_options refuses to return without
// it.
struct options {
    std::string text;
    std::string icvconv = ICV_JOBS_BENCH_ICVCONV;
    std::string from = "BIG5-HKSCS2004";
    std::string to = "UCS-4LE";
    uint64_t size_mib = 1024;
    size_t rounds = 3;
    std::vector<unsigned> jobs; // empty: 1 up to the processors
    std::string work_dir;       // empty: $TMPDIR or /tmp
};

constexpr const char *USAGE = R"(usage: icv_jobs_bench --text FILE [options]
  --text FILE       the text to repeat into the input, in the source codeset
  --from NAME       the source codeset (default BIG5-HKSCS2004)
  --to NAME         the target codeset (default UCS-4LE)
  --size-mib N      the input's size, in MiB (default 1024)
  --rounds N        timed rounds, each running every count once (default 3)
  --jobs LIST       the counts to run, such as 1,2,4,8 (default 1 up to the
                    processors this process may run on)
  --icvconv PATH    the icvconv to run (default: the one built with the benchmark)
  --work-dir DIR    where the input and output files go (default $TMPDIR or /tmp)
)";

// Accepts 1 to 1048576. The end pointer catches trailing characters, so "8" gives 8 while "8x"
// throws, and errno is cleared first because strtoul reports overflow only through it. The upper
// limit also keeps later arithmetic in range: a size of 2^20 MiB is 2^40 bytes, which fits in 64
// bits.
unsigned positive_number(const std::string &text, const std::string &option) {
    char *end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value == 0 || value > 1u << 20)
        throw std::invalid_argument(option + " needs a positive number, not '" + text + "'");
    return static_cast<unsigned>(value);
}

// Splits at commas and holds each item to the same limits as a single number, so "1,2,4" gives
// three counts and "1,,4" throws on its empty item. An empty list yields no numbers, which run
// treats like an option that was not given.
std::vector<unsigned> number_list(const std::string &list, const std::string &option) {
    std::vector<unsigned> numbers;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        numbers.push_back(positive_number(item, option));
    return numbers;
}

options parse_options(int argc, char **argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the option and moves i past it, so the loop does not read the
        // value as an option of its own. It must be called once per option, and only in a branch
        // that needs a value.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--text")
            o.text = value();
        else if (arg == "--from")
            o.from = value();
        else if (arg == "--to")
            o.to = value();
        else if (arg == "--size-mib")
            o.size_mib = positive_number(value(), arg);
        else if (arg == "--rounds")
            o.rounds = positive_number(value(), arg);
        else if (arg == "--jobs")
            o.jobs = number_list(value(), arg);
        else if (arg == "--icvconv")
            o.icvconv = value();
        else if (arg == "--work-dir")
            o.work_dir = value();
        else if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            // Exiting here skips the destructors of local objects, which does no harm because no
            // work directory exists until the options are parsed.
            std::exit(0);
        } else
            throw std::invalid_argument("unknown option " + arg + "\n" + USAGE);
    }
    if (o.text.empty())
        throw std::invalid_argument("--text FILE is needed\n" + std::string(USAGE));
    return o;
}

// Counts the processors in this process's affinity mask rather than those of the machine, so a run
// confined by taskset stops at the processors it can really use. If the mask cannot be read, the
// answer is 1.
unsigned usable_cores() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one_minute;
    in >> one_minute;
    return one_minute.empty() ? "unknown" : one_minute;
}

// A directory of the run's own, removed with what it holds at the end.
class work_directory {
  public:
    explicit work_directory(const std::string &parent) {
        std::string base = parent;
        if (base.empty()) {
            const char *tmp = std::getenv("TMPDIR");
            base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        }
        std::string pattern = base + "/icv-jobs-bench.XXXXXX";
        // mkdtemp replaces the six X's in place and creates the directory under that unique name,
        // so pattern holds the real path only after the call.
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a directory in " + base + ": " + strerror(errno));
        path_ = pattern;
    }
    ~work_directory() {
        // Names that were never created, or that a round has already unlinked, merely make unlink
        // fail, and that is ignored. The rmdir works only on an empty directory, so whatever is
        // put in here has to get its name from file().
        for (const std::string &file : files_)
            unlink(file.c_str());
        rmdir(path_.c_str());
    }
    // A copy would delete the same files and directory a second time, while the other object still
    // needed them.
    work_directory(const work_directory &) = delete;
    work_directory &operator=(const work_directory &) = delete;

    // Only registers the name for removal and returns the full path; creating the file is left to
    // the caller. Registering first means that a file left half written by a failure is removed
    // too.
    std::string file(const std::string &name) {
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }

  private:
    std::string path_;
    std::vector<std::string> files_;
};

// write may take fewer bytes than asked, so the pointer and the count advance by what was taken
// until nothing is left. A call interrupted by a signal is repeated, and a result of 0 counts as a
// failure, which keeps the loop from spinning without progress.
void write_all(int fd, const char *data, size_t bytes, const std::string &path) {
    while (bytes != 0) {
        const ssize_t wrote = write(fd, data, bytes);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            throw std::runtime_error("cannot write " + path + ": " + strerror(errno));
        data += wrote;
        bytes -= static_cast<size_t>(wrote);
    }
}

// The text repeated until the file holds at least size bytes.
uint64_t make_input(const std::vector<char> &text, uint64_t size, const std::string &path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path + ": " + strerror(errno));
    uint64_t written = 0;
    for (; written < size; written += text.size())
        write_all(fd, text.data(), text.size(), path);
    close(fd);
    return written;
}

double seconds(const timeval &t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

struct run_time {
    double wall;
    double processor; // user and system, of icvconv and its threads
};

// Runs the converter once and waits for its exit, so the wall time includes process start and the
// opening and closing of files. The path is used as given, without a search of PATH, because
// posix_spawn does not look there.
run_time run_icvconv(const options &o, unsigned jobs, const std::string &input,
                     const std::string &output) {
    const std::string jobs_arg = std::to_string(jobs);
    // The array holds pointers into the strings of o, jobs_arg, input and output, which all
    // outlive the spawn. The closing null pointer marks the end of the arguments.
    std::vector<const char *> argv{o.icvconv.c_str(), "-f",          o.from.c_str(),   "-t",
                                   o.to.c_str(),      "-j",          jobs_arg.c_str(), "-o",
                                   output.c_str(),    input.c_str(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, o.icvconv.c_str(), nullptr, nullptr,
                                    const_cast<char *const *>(argv.data()), environ);
    // posix_spawn returns its error number instead of setting errno, hence strerror(spawned).
    if (spawned != 0)
        throw std::runtime_error("cannot run " + o.icvconv + ": " + strerror(spawned));
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where getrusage for children would give a sum
    // over every run so far. A signal may interrupt the wait, which then simply starts again.
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            throw std::runtime_error(std::string("wait4: ") + strerror(errno));
    }
    const auto end = std::chrono::steady_clock::now();
    // Death by a signal counts as failure just as a nonzero exit status does, so the time of a
    // broken run never enters the medians.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("icvconv -j " + jobs_arg + " -o " + output +
                                 " failed; the text must convert without error");
    return {std::chrono::duration<double>(end - start).count(),
            seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// A file's bytes, mapped for reading.
class mapped_file {
  public:
    explicit mapped_file(const std::string &path) {
        const int fd = open(path.c_str(), O_RDONLY);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0)
            throw std::runtime_error("cannot read " + path);
        size_ = static_cast<size_t>(st.st_size);
        // mmap refuses a length of zero, so an empty file keeps a null pointer, and the destructor
        // and same_bytes test the size before they touch it.
        if (size_ != 0)
            data_ = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        // The mapping stays valid after the descriptor is closed, and also after the file is
        // unlinked.
        close(fd);
        // The destructor does not run when the constructor throws, so it never sees MAP_FAILED.
        if (data_ == MAP_FAILED)
            throw std::runtime_error("cannot map " + path);
    }
    ~mapped_file() {
        if (size_ != 0)
            munmap(data_, size_);
    }
    mapped_file(const mapped_file &) = delete;
    mapped_file &operator=(const mapped_file &) = delete;

    bool same_bytes(const mapped_file &other) const {
        return size_ == other.size_ && (size_ == 0 || memcmp(data_, other.data_, size_) == 0);
    }
    size_t size() const { return size_; }

  private:
    void *data_ = nullptr;
    size_t size_ = 0;
};

// Writing as many bytes as the output holds into a new file, from a buffer
// in memory: what no run to a file can beat.
double time_writing(uint64_t bytes, const std::string &path) {
    const std::vector<char> buffer(4 * MIB, 'A');
    const auto start = std::chrono::steady_clock::now();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path + ": " + strerror(errno));
    for (uint64_t at = 0; at < bytes; at += buffer.size())
        write_all(fd, buffer.data(),
                  static_cast<size_t>(std::min<uint64_t>(buffer.size(), bytes - at)), path);
    close(fd);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    unlink(path.c_str());
    return wall;
}

// Takes its values by copy, because sorting the caller's vector would destroy the round order that
// the speed-ups rely on. For an even count it averages the middle two: 1, 2, 3, 4 gives 2.5. There
// must be at least one value, which holds because the number of rounds is at least 1.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Entry r of each vector belongs to round r + 1, and all four grow together, so times of different
// counts can be compared round by round.
struct count_times {
    unsigned jobs;
    std::vector<double> null_wall, null_processor, file_wall, file_processor;
};

std::string fixed(double value, int decimals) {
    char text[32];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

void print_report(const options &o, uint64_t input_bytes, const std::vector<count_times> &times,
                  double writing_alone, unsigned cores) {
    std::cout << "# icvconv -j on one large file\n\n"
              << "- " << input_bytes / MIB << " MiB of " << o.text << " repeated, " << o.from
              << " to " << o.to << "; " << cores << " processors; " << o.rounds
              << " rounds after a warm-up run, every count once a round; medians.\n"
              << "- Wall: seconds from start to exit. Processor: user and system seconds of "
                 "all its threads. Speed-up: over -j 1, the median of the per-round ratios.\n"
              << "- Every output written to a file is identical to that of -j 1.\n\n"
              << "| -j | to /dev/null, wall | speed-up | processor | to a file, wall | speed-up "
                 "| processor |\n"
              << "|---:|---:|---:|---:|---:|---:|---:|\n";
    const count_times &base = times.front();
    // Dividing within a round cancels slow drift of the machine that hits both runs alike. With
    // base times 8, 9, 10 and times 2, 3, 2 the ratios are 4, 3, 5 and the result is 4, whereas
    // dividing the medians would give 4.5. Both vectors need an entry for every round.
    auto speed_up = [&](const std::vector<double> &wall, const std::vector<double> &base_wall) {
        std::vector<double> ratios;
        for (size_t r = 0; r < wall.size(); ++r)
            ratios.push_back(base_wall[r] / wall[r]);
        return median(ratios);
    };
    for (const count_times &t : times) {
        std::cout << "| " << t.jobs << " | " << fixed(median(t.null_wall), 3) << " | "
                  << fixed(speed_up(t.null_wall, base.null_wall), 2) << "× | "
                  << fixed(median(t.null_processor), 2) << " | " << fixed(median(t.file_wall), 3)
                  << " | " << fixed(speed_up(t.file_wall, base.file_wall), 2) << "× | "
                  << fixed(median(t.file_processor), 2) << " |\n";
    }
    std::cout << "\nWriting as many bytes from memory into a new file takes "
              << fixed(writing_alone, 3)
              << " s at best, the bound of every run to a file; the kernel's writeback makes "
                 "such times vary several-fold.\n";
    // The goal is judged only if its count was among those run; otherwise the report has no goal
    // line. It uses the times to /dev/null, which the speed of writing a file does not limit.
    for (const count_times &t : times) {
        if (t.jobs != GOAL_JOBS)
            continue;
        const double reached = speed_up(t.null_wall, base.null_wall);
        std::cout << "Goal: -j " << GOAL_JOBS << " at least " << fixed(GOAL_SPEED_UP, 1)
                  << "× as fast as -j 1 (the conversion, to /dev/null): " << fixed(reached, 2)
                  << "×, " << (reached >= GOAL_SPEED_UP ? "met" : "**not met**") << ".\n";
    }
    std::cout << "Load average (1 minute) at the end: " << load_average() << "\n";
}

int run(const options &o) {
    const unsigned cores = usable_cores();
    std::vector<unsigned> counts = o.jobs;
    if (counts.empty()) {
        for (unsigned n = 1; n <= cores; ++n)
            counts.push_back(n);
    }
    // The speed-ups need a -j 1 run to divide by, so a list of 2,4 becomes 1,2,4.
    if (std::find(counts.begin(), counts.end(), 1u) == counts.end())
        counts.insert(counts.begin(), 1);

    // Declared before the mapping of the reference output, so it is destroyed after it, and its
    // destructor also runs when a later step throws.
    work_directory dir(o.work_dir);
    const std::string input = dir.file("input");
    const std::string reference = dir.file("output-j1");
    const std::string output = dir.file("output");
    const std::string written = dir.file("written");
    std::cerr << "writing the input\n";
    const std::vector<char> text = read_file(o.text);
    if (text.empty())
        throw std::runtime_error(o.text + " is empty");
    const uint64_t input_bytes = make_input(text, o.size_mib * MIB, input);

    std::cerr << "warm-up run\n";
    // The times of this run are dropped. It brings the input and the program into the page cache,
    // so the first timed count does not pay for that alone, and its output becomes the reference.
    run_icvconv(o, 1, input, reference);
    const mapped_file expected(reference);

    std::vector<count_times> times;
    for (unsigned n : counts)
        times.push_back({n, {}, {}, {}, {}});
    std::vector<double> writing;
    for (size_t round = 1; round <= o.rounds; ++round) {
        std::cerr << "round " << round << " of " << o.rounds << "\n";
        // By reference, since the times are added to the stored records. Going through all the
        // counts within a round spreads changes in the machine's load over them, instead of
        // letting them fall on one count.
        for (count_times &t : times) {
            const run_time to_null = run_icvconv(o, t.jobs, input, "/dev/null");
            const run_time to_file = run_icvconv(o, t.jobs, input, output);
            // The comparison comes after both timed runs and reads the whole output, so its cost
            // stays out of their measured times.
            if (round == 1 && !mapped_file(output).same_bytes(expected))
                throw std::runtime_error("icvconv -j " + std::to_string(t.jobs) +
                                         " wrote other output than -j 1");
            // Each run to a file thus starts by creating a new one, as time_writing does, and not
            // by truncating the blocks of the run before.
            unlink(output.c_str());
            t.null_wall.push_back(to_null.wall);
            t.null_processor.push_back(to_null.processor);
            t.file_wall.push_back(to_file.wall);
            t.file_processor.push_back(to_file.processor);
        }
        // Repeated in every round, so these times see the same changing conditions as the runs.
        // The smallest of them all is reported, which with three rounds is the best of nine.
        for (int attempt = 0; attempt < WRITING_ATTEMPTS; ++attempt)
            writing.push_back(time_writing(expected.size(), written));
    }
    print_report(o, input_bytes, times, *std::min_element(writing.begin(), writing.end()), cores);
    return 0;
}

} // namespace

// Catching here ensures that the stack is unwound, and so that the work directory is removed,
// before the process ends with status 2. A missed goal is only reported and still exits with 0.
int main(int argc, char **argv) {
    try {
        return run(parse_options(argc, argv));
    } catch (const std::exception &e) {
        std::cerr << "icv_jobs_bench: " << e.what() << "\n";
        return 2;
    }
}
