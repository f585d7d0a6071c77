// icvconv: converts files between codesets through the conversion modules.
#include "framework/icv.h"
#include "tools/icvconv_cleanup.h"
#include "tools/icvconv_codesets.h"
#include "tools/icvconv_options.h"
#include "tools/icvconv_output.h"
#include "tools/icvconv_pieces.h"
#include "tools/icvconv_progress.h"
#include "tools/icvconv_stream.h"
#include "tools/icvconv_tally.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sched.h>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view STDIN_NAME = "-";
constexpr const char *STDIN_DISPLAY_NAME = "(standard input)";
constexpr std::string_view SUFFIX_MARK = "//";

void print_version() {
    const char *override_dir = getenv(ICV_MODULE_PATH_ENV);
    const bool overridden = override_dir != nullptr && *override_dir != '\0';
    printf("icvconv %s\n"
           "Mapping table: BIG5-HKSCS:2004 (%s edition)\n"
           "Module directory: %s%s\n",
           ICVCONV_VERSION, ICV_TABLE_EDITION, icv_module_dir(),
           overridden ? " (from " ICV_MODULE_PATH_ENV ")" : "");
}

void print_aliases(const std::set<std::string> &codesets) {
    bool heading_shown = false;
    for (const std::string &codeset : codesets) {
        const char *const *names = icv_codeset_names(codeset.c_str());
        if (names == nullptr || names[1] == nullptr)
            continue;
        if (!heading_shown)
            printf("\nOther names of the codesets, matched without regard to case:\n");
        heading_shown = true;
        printf("%s:", names[0]);
        for (const char *const *alias = names + 1; *alias != nullptr; ++alias)
            printf(" %s", *alias);
        printf("\n");
    }
}

run_status list_pairs() {
    served_conversions served;
    if (!read_served_conversions(served)) {
        fprintf(stderr, "icvconv: %s\n", icv_error_message());
        return run_status::trouble;
    }
    for (const auto &[from, to] : served.pairs)
        printf("%s -> %s\n", from.c_str(), to.c_str());
    print_aliases(served.codesets);
    return run_status::success;
}

bool is_stdin(const std::string &input) {
    return input == STDIN_NAME;
}

std::optional<struct stat> identity_of(const std::string &input) {
    struct stat info;
    const int result = is_stdin(input) ? fstat(STDIN_FILENO, &info) : stat(input.c_str(), &info);
    if (result != 0)
        return std::nullopt;
    return info;
}

bool output_is_an_input(const options &opts) {
    const auto output = identity_of(*opts.output);
    if (!output)
        return false;
    for (const std::string &input : opts.inputs) {
        const auto info = identity_of(input);
        if (info && info->st_dev == output->st_dev && info->st_ino == output->st_ino)
            return true;
    }
    return false;
}

// 0 when an input is not a regular file: then the total is not known.
uint64_t total_input_bytes(const options &opts) {
    uint64_t total = 0;
    for (const std::string &input : opts.inputs) {
        const auto info = identity_of(input);
        if (!info || !S_ISREG(info->st_mode))
            return 0;
        total += static_cast<uint64_t>(info->st_size);
    }
    return total;
}

unsigned processor_count() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

// The threads that convert an input of size bytes: -j, or every processor
// for a large one. More threads than processors would only take memory.
unsigned threads_for(const options &opts, uint64_t size) {
    if (opts.jobs != 0)
        return std::min(opts.jobs, processor_count());
    constexpr uint64_t MIB = 1024 * 1024;
    return size >= AUTO_JOBS_MIN_MIB * MIB ? processor_count() : 1;
}

std::string without_suffixes(const std::string &name) {
    return name.substr(0, name.find(SUFFIX_MARK));
}

std::string suffixes_of(const std::string &name) {
    const size_t mark = name.find(SUFFIX_MARK);
    return mark == std::string::npos ? "" : name.substr(mark);
}

// The name that the framework knows a codeset by.
std::string canonical(const std::string &name) {
    const char *const *names = icv_codeset_names(name.c_str());
    return names != nullptr ? names[0] : name;
}

// The longest byte-order mark, which tells how a source reads on.
constexpr size_t MARK_BYTES_MAX = 4;

// Converting in pieces: the converters of the threads, opened when an input
// first asks for them and kept for the others while they serve its pair.
// Where a byte-order mark at the start makes the pieces after the first a
// pair of their own, the first piece has a converter of the input's pair.
class piece_converters {
  public:
    piece_converters(const options &opts, const stream_settings &settings)
        : opts_(opts), settings_(settings), from_(canonical(opts.from)),
          to_(canonical(without_suffixes(opts.to))) {}
    ~piece_converters() {
        close_converters();
        if (first_ != nullptr)
            icv_close(first_);
    }
    piece_converters(const piece_converters &) = delete;
    piece_converters &operator=(const piece_converters &) = delete;

    // Converts fd in pieces if it is a regular file that -j and its size
    // give more than one piece and thread; nullopt when it is to be
    // converted in turn.
    std::optional<run_status> convert(int fd, const std::string &name, output_target &out,
                                      progress_meter &meter, stream_converter &main) {
        struct stat info;
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
            return std::nullopt;
        unsigned char start[MARK_BYTES_MAX];
        const ssize_t got = pread(fd, start, sizeof start, 0);
        const auto later =
            pair_past_start(from_, to_, start, got > 0 ? static_cast<size_t>(got) : 0);
        if (!later)
            return std::nullopt;
        const auto rule = split_rule_for(later->from, later->to, settings_.flags);
        if (!rule)
            return std::nullopt;
        const bool own_pair = later->from == from_ && later->to == to_;
        const auto size = static_cast<uint64_t>(info.st_size);
        const uint64_t pieces = (size + opts_.piece_bytes - 1) / opts_.piece_bytes;
        const uint64_t threads = std::min<uint64_t>(threads_for(opts_, size), pieces);
        if (threads < 2 || !open_converters(static_cast<size_t>(threads), *later, own_pair) ||
            (!own_pair && !open_first()))
            return std::nullopt;
        std::vector<icv_t> chosen(converters_.begin(),
                                  converters_.begin() + static_cast<ptrdiff_t>(threads));
        if (opts_.verbose)
            fprintf(stderr, "%s: in pieces of about %zu bytes on %llu threads\n", name.c_str(),
                    opts_.piece_bytes, static_cast<unsigned long long>(threads));
        stream_settings later_settings = settings_;
        if (settings_.source_form != nullptr)
            later_settings.source_form = unicode_form_of(later->from);
        if (settings_.target_form != nullptr)
            later_settings.target_form = unicode_form_of(later->to);
        const piece_plan plan{*rule,     opts_.piece_bytes, chosen,
                              settings_, later_settings,    own_pair ? nullptr : first_};
        return convert_in_pieces(plan, fd, size, name, out, meter, main);
    }

  private:
    uint32_t asked_flags() const {
        return opts_.illegal_flags | opts_.unconvertible_flags() | opts_.restore_flags |
               opts_.raw_flags;
    }

    icv_t open(const std::string &to, const std::string &from) const {
        return icv_open_attr(to.c_str(), from.c_str(), static_cast<int>(asked_flags()));
    }

    void close_converters() {
        for (icv_t cd : converters_)
            icv_close(cd);
        converters_.clear();
    }

    // The input's own pair is opened by the names as they were given.
    bool open_converters(size_t wanted, const codeset_names_pair &pair, bool own_pair) {
        const std::string to = own_pair ? opts_.to : pair.to + suffixes_of(opts_.to);
        const std::string from = own_pair ? opts_.from : pair.from;
        if (to != open_to_ || from != open_from_) {
            close_converters();
            open_to_ = to;
            open_from_ = from;
        }
        while (converters_.size() < wanted) {
            icv_t cd = open(to, from);
            if (cd == ICV_INVALID)
                return false;
            converters_.push_back(cd);
        }
        return true;
    }

    bool open_first() {
        if (first_ == nullptr) {
            icv_t cd = open(opts_.to, opts_.from);
            if (cd == ICV_INVALID)
                return false;
            first_ = cd;
        }
        return true;
    }

    const options &opts_;
    const stream_settings &settings_;
    const std::string from_; // canonical
    const std::string to_;   // canonical, without suffixes
    std::vector<icv_t> converters_;
    std::string open_to_; // the names converters_ were opened by
    std::string open_from_;
    icv_t first_ = nullptr;
};

// An input that cannot be opened or read is reported, and the run goes on
// with the next one; any other failure ends it.
run_status convert_inputs(const options &opts, stream_converter &converter,
                          piece_converters &pieces, output_target &out, progress_meter &meter) {
    run_status status = run_status::success;
    for (const std::string &input : opts.inputs) {
        const bool from_stdin = is_stdin(input);
        const std::string name = from_stdin ? STDIN_DISPLAY_NAME : input;
        if (opts.verbose)
            fprintf(stderr, "%s:\n", name.c_str());
        const int fd = from_stdin ? STDIN_FILENO : open(input.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            fprintf(stderr, "icvconv: %s: %s\n", name.c_str(), strerror(errno));
            status = worse(status, run_status::unreadable_input);
            continue;
        }
        const std::optional<run_status> in_pieces =
            from_stdin ? std::nullopt : pieces.convert(fd, name, out, meter, converter);
        const run_status converted = in_pieces ? *in_pieces : converter.convert(fd, name);
        if (!from_stdin)
            close(fd);
        status = worse(status, converted);
        if (converted != run_status::success && converted != run_status::unreadable_input)
            break;
    }
    return status;
}

// Puts the output file in place, except where that would lose something:
// an output that could not be written is removed, a run that failed before
// it wrote anything leaves the file as it was, and so does one that failed
// with an input named as the output, the output so far being left in the
// temporary file.
run_status finish_output(output_target &out, run_status status, bool output_is_input) {
    if (out.failed() || (status != run_status::success && !out.holds_output())) {
        out.discard();
        return status;
    }
    if (status != run_status::success && output_is_input && out.through_temporary()) {
        if (!out.keep_temporary())
            return run_status::trouble;
        fprintf(stderr, "icvconv: %s left as it was; the output converted so far is in %s\n",
                out.name().c_str(), out.temporary_path().c_str());
        return status;
    }
    if (!out.commit()) {
        const int error = errno;
        if (out.kept_after_failed_commit())
            fprintf(stderr, "icvconv: %s: %s; it may be incomplete, the whole output is in %s\n",
                    out.name().c_str(), strerror(error), out.temporary_path().c_str());
        else
            fprintf(stderr, "icvconv: %s: %s\n", out.name().c_str(), strerror(error));
        return run_status::trouble;
    }
    return status;
}

uint32_t flags_of(icv_t cd) {
    int flags = 0;
    icv_ctl(cd, ICV_CTL_GET_FLAGS, &flags);
    return static_cast<uint32_t>(flags);
}

// Dropping that the user did not ask for with -c is watched for, so that
// the exit status can say so.
illegal_watch watch_for(const options &opts, uint32_t flags) {
    if (flags & ICV_FLAG_ILLEGAL_DROP)
        return opts.drop_requested() ? illegal_watch::none : illegal_watch::note_drop;
    return illegal_watch::none;
}

stream_settings settings_for(const options &opts, uint32_t flags) {
    stream_settings settings;
    settings.flags = flags;
    settings.watch = watch_for(opts, flags);
    const codeset_row *source = unicode_form_of(opts.from);
    const codeset_row *target = unicode_form_of(without_suffixes(opts.to));
    // Only a target that is no Unicode codeset may lack characters, and
    // only a source that is none has codes that the table maps to U+FFFD.
    settings.source_form = target == nullptr ? source : nullptr;
    settings.target_form = source == nullptr ? target : nullptr;
    settings.buffer_bytes = opts.buffer_bytes;
    settings.silent = opts.silent;
    settings.target_name = canonical(without_suffixes(opts.to));
    settings.stop_at_unconvertible = settings.source_form != nullptr &&
                                     opts.unconvertible_chosen() == unconvertible_policy::stop;
    return settings;
}

// -t TO//IGNORE says through the exit status that something was dropped,
// characters the target lacks as well as illegal input.
bool dropped_unconvertible_under_ignore(const options &opts, const conversion_tally &tally,
                                        const stream_settings &settings) {
    return opts.ignore_suffix_without_c() && (settings.flags & ICV_FLAG_NON_ID_DROP) != 0 &&
           tally.non_identical_bytes != 0;
}

run_status convert(const options &opts) {
    const uint32_t asked =
        opts.illegal_flags | opts.unconvertible_flags() | opts.restore_flags | opts.raw_flags;
    icv_t cd = icv_open_attr(opts.to.c_str(), opts.from.c_str(), static_cast<int>(asked));
    if (cd == ICV_INVALID) {
        fprintf(stderr, "icvconv: %s\n", icv_error_message());
        fputs(unopened_conversion_hints(opts.from, without_suffixes(opts.to)).c_str(), stderr);
        return run_status::trouble;
    }
    const stream_settings settings = settings_for(opts, flags_of(cd));
    output_target out;
    bool output_is_input = false;
    if (opts.output) {
        remove_temporary_file_on_signals();
        output_is_input = output_is_an_input(opts);
        if (!out.open(*opts.output)) {
            fprintf(stderr, "icvconv: %s: %s\n", opts.output->c_str(), strerror(errno));
            icv_close(cd);
            return run_status::trouble;
        }
    }
    progress_meter meter(opts.progress, opts.progress ? total_input_bytes(opts) : 0);
    stream_converter converter(cd, settings, out, meter);
    piece_converters pieces(opts, settings);
    run_status status = convert_inputs(opts, converter, pieces, out, meter);
    meter.finish();
    icv_close(cd);
    status = finish_output(out, status, output_is_input);
    if (!opts.silent)
        report_tally(converter.tally(), settings.source_form, settings.target_name, settings.flags);
    if (converter.dropped() ||
        dropped_unconvertible_under_ignore(opts, converter.tally(), settings))
        status = worse(status, run_status::conversion_error);
    return status;
}

run_status run(const options &opts) {
    switch (opts.what) {
    case action::help:
        print_help();
        return run_status::success;
    case action::usage:
        print_usage();
        return run_status::success;
    case action::version:
        print_version();
        return run_status::success;
    case action::list:
        return list_pairs();
    case action::convert:
        break;
    }
    return convert(opts);
}

// A standard descriptor that the caller left closed is held by /dev/null
// opened the wrong way round: it fails with EBADF as a closed one does, but
// no file that icvconv opens can take its number, where the output file
// would be read as standard input, or an input written to as standard output.
void hold_closed_standard_descriptors() {
    const int unusable_mode[] = {O_WRONLY, O_RDONLY, O_RDONLY};
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            open("/dev/null", unusable_mode[fd]); // the lowest free number: fd
    }
}

} // namespace

int main(int argc, char **argv) {
    hold_closed_standard_descriptors();
    // //TRANSLIT spells characters the target lacks from the user's
    // locale, as iconv(1) does; messages stay as they are.
    setlocale(LC_CTYPE, "");
    const auto opts = parse_command_line(argc, argv);
    if (!opts)
        return exit_status(run_status::trouble);
    const run_status status = run(*opts);
    if (fflush(stdout) != 0) {
        fprintf(stderr, "icvconv: standard output: %s\n", strerror(errno));
        return exit_status(run_status::trouble);
    }
    return exit_status(status);
}
