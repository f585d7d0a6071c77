// icvconv: converts files between codesets through the conversion modules.
#include "framework/icv.h"
#include "tools/icvconv_output.h"
#include "tools/icvconv_progress.h"
#include "tools/icvconv_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t DEFAULT_BUFFER_BYTES = 64 * 1024;
constexpr unsigned long MAX_BUFFER_BYTES = 64UL * 1024 * 1024;
constexpr std::string_view STDIN_NAME = "-";
constexpr const char *STDIN_DISPLAY_NAME = "(standard input)";

struct options {
    std::string from;
    std::string to;
    std::optional<std::string> output;
    uint32_t illegal_flags = 0;
    uint32_t restore_flags = 0;
    uint32_t raw_flags = 0;
    bool list = false;
    bool help = false;
    bool version = false;
    bool progress = false;
    size_t buffer_bytes = DEFAULT_BUFFER_BYTES;
    std::vector<std::string> inputs;
};

void print_help() {
    printf("Usage: icvconv -f FROM -t TO [OPTION...] [FILE...]\n"
           "Convert each FILE in turn (standard input when there is none, and for \"-\")\n"
           "from codeset FROM to codeset TO, and write the result to standard output.\n"
           "\n"
           "  -f, --from-code=NAME     the codeset of the input\n"
           "  -t, --to-code=NAME       the codeset of the output\n"
           "  -o, --output=FILE        write to FILE, which may be one of the inputs: the\n"
           "                           output is written beside it and takes its place\n"
           "                           when the run ends\n"
           "  -c                       drop illegal input (--illegal=drop)\n"
           "      --illegal=POLICY     what illegal input becomes: stop (the default:\n"
           "                           report it and exit 1), drop, subst (the\n"
           "                           replacement character) or hex (IL--XX per byte)\n"
           "      --restore-hex[=KIND] turn hex sequences of the input back into the bytes\n"
           "                           they spell: illegal (IL--XX), nonid (NI--XX) or\n"
           "                           both (the default)\n"
           "      --flags=WORD         raw behaviour flags of the converter (such as\n"
           "                           0x0200), added to those the options above select\n"
           "  -l, --list               list the conversions the module directory holds\n"
           "      --progress           show progress on standard error when it is a\n"
           "                           terminal\n"
           "      --buffer-size=BYTES  testing aid: the size of the input and output\n"
           "                           buffers (default %zu)\n"
           "      --help               show this help and exit\n"
           "      --version            show the version and exit\n"
           "\n"
           "When the conversion stops at illegal input, the message gives the offset of\n"
           "its first byte in the input, counted from 0, and shows the bytes of the\n"
           "illegal sequence. A character cut off by the end of an input is an error\n"
           "whatever the policy. The output converted before an error is always\n"
           "written.\n"
           "\n"
           "Exit status: 0 on success, 1 on a conversion error, 2 on a usage or I/O\n"
           "error.\n"
           "\n"
           "Modules are looked up in %s\n"
           "(the environment variable %s overrides it).\n",
           DEFAULT_BUFFER_BYTES, icv_module_dir(), ICV_MODULE_PATH_ENV);
}

bool usage_error(const std::string &message) {
    fprintf(stderr, "icvconv: %s\nTry 'icvconv --help' for more information.\n", message.c_str());
    return false;
}

std::optional<unsigned long> parse_number(const char *text, unsigned long max) {
    if (*text == '\0' || *text == '-')
        return std::nullopt;
    char *end;
    errno = 0;
    const unsigned long value = strtoul(text, &end, 0);
    if (errno != 0 || *end != '\0' || value > max)
        return std::nullopt;
    return value;
}

bool parse_illegal(std::string_view policy, options &opts) {
    if (policy == "stop")
        opts.illegal_flags = 0;
    else if (policy == "drop")
        opts.illegal_flags = ICV_FLAG_ILLEGAL_DROP;
    else if (policy == "subst")
        opts.illegal_flags = ICV_FLAG_ILLEGAL_SUBST;
    else if (policy == "hex")
        opts.illegal_flags = ICV_FLAG_ILLEGAL_TO_HEX;
    else
        return usage_error("unknown policy for illegal input '" + std::string(policy) +
                           "' (stop, drop, subst or hex)");
    return true;
}

bool parse_restore(std::string_view kind, options &opts) {
    if (kind == "illegal")
        opts.restore_flags = ICV_FLAG_ILLEGAL_FROM_HEX;
    else if (kind == "nonid")
        opts.restore_flags = ICV_FLAG_NON_ID_FROM_HEX;
    else if (kind == "both")
        opts.restore_flags = ICV_FLAG_ILLEGAL_FROM_HEX | ICV_FLAG_NON_ID_FROM_HEX;
    else
        return usage_error("unknown kind of hex sequence '" + std::string(kind) +
                           "' (illegal, nonid or both)");
    return true;
}

enum long_only_option {
    OPT_ILLEGAL = 256,
    OPT_RESTORE_HEX,
    OPT_FLAGS,
    OPT_PROGRESS,
    OPT_BUFFER_SIZE,
    OPT_HELP,
    OPT_VERSION,
};

const option LONG_OPTIONS[] = {
    {"from-code", required_argument, nullptr, 'f'},
    {"to-code", required_argument, nullptr, 't'},
    {"output", required_argument, nullptr, 'o'},
    {"list", no_argument, nullptr, 'l'},
    {"illegal", required_argument, nullptr, OPT_ILLEGAL},
    {"restore-hex", optional_argument, nullptr, OPT_RESTORE_HEX},
    {"flags", required_argument, nullptr, OPT_FLAGS},
    {"progress", no_argument, nullptr, OPT_PROGRESS},
    {"buffer-size", required_argument, nullptr, OPT_BUFFER_SIZE},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

bool parse_option(int code, const char *arg, const std::string &word, options &opts) {
    switch (code) {
    case 'f':
        opts.from = arg;
        return true;
    case 't':
        opts.to = arg;
        return true;
    case 'o':
        opts.output = arg;
        return true;
    case 'c':
        opts.illegal_flags = ICV_FLAG_ILLEGAL_DROP;
        return true;
    case 'l':
        opts.list = true;
        return true;
    case OPT_ILLEGAL:
        return parse_illegal(arg, opts);
    case OPT_RESTORE_HEX:
        return parse_restore(arg ? arg : "both", opts);
    case OPT_FLAGS: {
        const auto value = parse_number(arg, UINT32_MAX);
        if (!value)
            return usage_error(std::string("invalid flags '") + arg + "'");
        opts.raw_flags = static_cast<uint32_t>(*value);
        return true;
    }
    case OPT_PROGRESS:
        opts.progress = true;
        return true;
    case OPT_BUFFER_SIZE: {
        const auto value = parse_number(arg, MAX_BUFFER_BYTES);
        if (!value || *value == 0)
            return usage_error(std::string("invalid buffer size '") + arg + "'");
        opts.buffer_bytes = *value;
        return true;
    }
    case OPT_HELP:
        opts.help = true;
        return true;
    case OPT_VERSION:
        opts.version = true;
        return true;
    case ':':
        return usage_error("option '" + word + "' needs an argument");
    default:
        return usage_error("unknown option '" + word + "'");
    }
}

// The option as the user wrote it, for messages about it: a short option
// may stand inside a cluster such as "-cx".
std::string option_word(int code, char **argv) {
    const bool short_option_error = (code == '?' || code == ':') && optopt > 0 && optopt < 256;
    return short_option_error ? std::string{'-', static_cast<char>(optopt)} : argv[optind - 1];
}

std::optional<options> parse_command_line(int argc, char **argv) {
    options opts;
    opterr = 0;
    int code;
    while ((code = getopt_long(argc, argv, ":f:t:o:cl", LONG_OPTIONS, nullptr)) != -1) {
        if (!parse_option(code, optarg, option_word(code, argv), opts))
            return std::nullopt;
    }
    opts.inputs.assign(argv + optind, argv + argc);
    if (opts.inputs.empty())
        opts.inputs.emplace_back(STDIN_NAME);
    if (!opts.help && !opts.version && !opts.list && (opts.from.empty() || opts.to.empty())) {
        usage_error("both -f FROM and -t TO are needed");
        return std::nullopt;
    }
    return opts;
}

void print_pair(const char *from, const char *to, void *) {
    printf("%s -> %s\n", from, to);
}

run_status list_pairs() {
    if (icv_list_pairs(print_pair, nullptr) != 0) {
        fprintf(stderr, "icvconv: %s\n", icv_error_message());
        return run_status::trouble;
    }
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

run_status convert_inputs(const options &opts, stream_converter &converter) {
    for (const std::string &input : opts.inputs) {
        const bool from_stdin = is_stdin(input);
        const std::string name = from_stdin ? STDIN_DISPLAY_NAME : input;
        const int fd = from_stdin ? STDIN_FILENO : open(input.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            fprintf(stderr, "icvconv: %s: %s\n", name.c_str(), strerror(errno));
            return run_status::trouble;
        }
        const run_status status = converter.convert(fd, name);
        if (!from_stdin)
            close(fd);
        if (status != run_status::success)
            return status;
    }
    return run_status::success;
}

// Puts the output file in place, except where that would lose something:
// an output that could not be written is removed, and an input named as the
// output keeps its content when the run failed, the output so far being
// left beside it.
run_status finish_output(output_target &out, run_status status, bool output_is_input) {
    if (out.failed()) {
        out.discard();
        return status;
    }
    if (status != run_status::success && output_is_input) {
        if (!out.keep_temporary())
            return run_status::trouble;
        fprintf(stderr, "icvconv: %s left as it was; the output converted so far is in %s\n",
                out.name().c_str(), out.temporary_path().c_str());
        return status;
    }
    if (!out.commit()) {
        fprintf(stderr, "icvconv: %s: %s\n", out.name().c_str(), strerror(errno));
        return run_status::trouble;
    }
    return status;
}

run_status convert(const options &opts) {
    const uint32_t flags = opts.illegal_flags | opts.restore_flags | opts.raw_flags;
    icv_t cd = icv_open_attr(opts.to.c_str(), opts.from.c_str(), static_cast<int>(flags));
    if (cd == ICV_INVALID) {
        fprintf(stderr, "icvconv: %s\n", icv_error_message());
        return run_status::trouble;
    }
    output_target out;
    bool output_is_input = false;
    if (opts.output) {
        output_is_input = output_is_an_input(opts);
        if (!out.open(*opts.output)) {
            fprintf(stderr, "icvconv: %s: %s\n", opts.output->c_str(), strerror(errno));
            icv_close(cd);
            return run_status::trouble;
        }
    }
    progress_meter meter(opts.progress, opts.progress ? total_input_bytes(opts) : 0);
    stream_converter converter(cd, {opts.from, opts.to}, out, opts.buffer_bytes, meter);
    run_status status = convert_inputs(opts, converter);
    meter.finish();
    icv_close(cd);
    return finish_output(out, status, output_is_input);
}

run_status run(const options &opts) {
    if (opts.help) {
        print_help();
        return run_status::success;
    }
    if (opts.version) {
        printf("icvconv %s\n", ICVCONV_VERSION);
        return run_status::success;
    }
    if (opts.list)
        return list_pairs();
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
    const auto opts = parse_command_line(argc, argv);
    if (!opts)
        return static_cast<int>(run_status::trouble);
    const run_status status = run(*opts);
    if (fflush(stdout) != 0) {
        fprintf(stderr, "icvconv: standard output: %s\n", strerror(errno));
        return static_cast<int>(run_status::trouble);
    }
    return static_cast<int>(status);
}
