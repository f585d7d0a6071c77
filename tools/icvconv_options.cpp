/*
 * Turns argv into an options value, or reports one usage error and gives nothing back.
 * parse_command_line runs getopt_long and hands each option to parse_option, which stores it or
 * fails with a message; the operands and the rules that span several options are checked once the
 * loop is over. The options methods then work out what the stored choices mean together: -c,
 * --unconvertible and the target's suffixes may come in any order, so their combined effect is
 * computed on demand and not while parsing.
 */
#include "tools/icvconv_options.h"

#include "framework/icv.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <string_view>

namespace {

constexpr size_t DEFAULT_BUFFER_BYTES = 64 * 1024;
constexpr unsigned long MAX_BUFFER_BYTES = 64UL * 1024 * 1024;
constexpr size_t DEFAULT_PIECE_BYTES = 512 * 1024;
constexpr unsigned long MAX_PIECE_BYTES = 1UL << 30;
// Well within unsigned, so the cast in parse_option loses nothing.
constexpr unsigned long MAX_JOBS = 1024;
constexpr const char *STDIN_NAME = "-";
constexpr std::string_view SUFFIX_MARK = "//";

// Returns false in every case, so that a parser can report and fail in one return statement.
bool usage_error(const std::string &message) {
    fprintf(stderr, "icvconv: %s\nTry 'icvconv --help' for more information.\n", message.c_str());
    return false;
}

// Takes the whole text as one number from 0 to max. Base 0 lets the user write 512, 0x200 or 01000
// for the same value, so a leading zero means octal.
std::optional<unsigned long> parse_number(const char *text, unsigned long max) {
    // strtoul would read an empty text as 0 and would accept a minus sign by wrapping the value
    // round, so both are refused first.
    if (*text == '\0' || *text == '-')
        return std::nullopt;
    char *end;
    // strtoul sets errno on overflow but does not clear it on success; a value left from an
    // earlier call would look like a failure.
    errno = 0;
    const unsigned long value = strtoul(text, &end, 0);
    // Anything left after the digits fails the whole text: "64k" stops at the k and is refused,
    // not read as 64.
    if (errno != 0 || *end != '\0' || value > max)
        return std::nullopt;
    return value;
}

// Assigns the flags instead of adding to them, so the last of several --illegal and -c options
// decides: "-c --illegal=stop" ends with no flag set, though c_given stays true.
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

// Filling the optional, even with subst, marks the policy as chosen by the user;
// unconvertible_chosen then ignores -c and the suffixes.
bool parse_unconvertible(std::string_view policy, options &opts) {
    if (policy == "stop")
        opts.unconvertible = unconvertible_policy::stop;
    else if (policy == "subst")
        opts.unconvertible = unconvertible_policy::subst;
    else if (policy == "drop")
        opts.unconvertible = unconvertible_policy::drop;
    else if (policy == "hex")
        opts.unconvertible = unconvertible_policy::hex;
    else
        return usage_error("unknown policy for characters the target lacks '" +
                           std::string(policy) + "' (stop, subst, drop or hex)");
    return true;
}

// Whether the target name carries the suffix, in any case.
bool has_suffix(const std::string &to, std::string_view suffix) {
    const size_t start = to.find(SUFFIX_MARK);
    if (start == std::string::npos)
        return false;
    // Only the part from the first "//" on is searched, so the codeset name itself cannot match.
    // The suffix asked for must be given in upper case, as only the target's text is raised.
    std::string upper = to.substr(start);
    for (char &c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    // A closing mark lets each suffix be matched whole. "ASCII//translit//ignore" becomes
    // "//TRANSLIT//IGNORE//", in which both are found, while "//IGNOREX//" does not contain
    // "//IGNORE//".
    upper += "//";
    return upper.find(std::string(suffix) + "//") != std::string::npos;
}

// Assigns as well, so of two --restore-hex options the later replaces the earlier; "both" is the
// way to ask for the two kinds together.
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
    // Numbered from above the range of a char, so that no value clashes with a short option's
    // letter. option_word relies on this too when it tests optopt against 256.
    OPT_ILLEGAL = 256,
    OPT_UNCONVERTIBLE,
    OPT_RESTORE_HEX,
    OPT_FLAGS,
    OPT_VERBOSE,
    OPT_PROGRESS,
    OPT_BUFFER_SIZE,
    OPT_PIECE_SIZE,
    OPT_HELP,
    OPT_VERSION,
};

// An entry with a letter shares its case in parse_option with the short option. The values for the
// others come from long_only_option. The all-zero entry ends the table for getopt_long and must
// stay last.
const option LONG_OPTIONS[] = {
    {"from-code", required_argument, nullptr, 'f'},
    {"to-code", required_argument, nullptr, 't'},
    {"output", required_argument, nullptr, 'o'},
    {"list", no_argument, nullptr, 'l'},
    {"silent", no_argument, nullptr, 's'},
    {"usage", no_argument, nullptr, '?'},
    {"illegal", required_argument, nullptr, OPT_ILLEGAL},
    {"unconvertible", required_argument, nullptr, OPT_UNCONVERTIBLE},
    {"restore-hex", optional_argument, nullptr, OPT_RESTORE_HEX},
    {"flags", required_argument, nullptr, OPT_FLAGS},
    {"verbose", no_argument, nullptr, OPT_VERBOSE},
    {"progress", no_argument, nullptr, OPT_PROGRESS},
    {"jobs", required_argument, nullptr, 'j'},
    {"buffer-size", required_argument, nullptr, OPT_BUFFER_SIZE},
    {"piece-size", required_argument, nullptr, OPT_PIECE_SIZE},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

// getopt answers '?' both for -? and --usage and for an option it does not
// know; only for the latter does it name that option in optopt, other than
// '?' itself (0 for a long one).
bool asks_for_usage(int code, const char *word) {
    // '?' is not in the short option string, so getopt treats -? as unknown and leaves '?' in
    // optopt. --usage is a known option whose value happens to be '?', and is told apart by its
    // spelling.
    return code == '?' && (optopt == '?' || std::string_view(word) == "--usage");
}

// Stores one option; false means that a message has been printed. arg is null for an option
// without an argument, and word serves only for messages.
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
        // -c is two things: the same as --illegal=drop here, and a mark in c_given that later
        // affects characters the target lacks and the exit status under //IGNORE.
        opts.illegal_flags = ICV_FLAG_ILLEGAL_DROP;
        opts.c_given = true;
        return true;
    case 'l':
        opts.what = action::list;
        return true;
    case 's':
        opts.silent = true;
        return true;
    case OPT_ILLEGAL:
        return parse_illegal(arg, opts);
    case OPT_UNCONVERTIBLE:
        return parse_unconvertible(arg, opts);
    case OPT_RESTORE_HEX:
        // The argument of --restore-hex is optional, and getopt_long takes it only when joined
        // with "=". Without one arg is null, which must not reach the string_view parameter.
        return parse_restore(arg ? arg : "both", opts);
    case OPT_FLAGS: {
        // The bound makes the cast to 32 bits lossless. Zero is accepted here, unlike for the
        // sizes and the jobs below.
        const auto value = parse_number(arg, UINT32_MAX);
        if (!value)
            return usage_error(std::string("invalid flags '") + arg + "'");
        opts.raw_flags = static_cast<uint32_t>(*value);
        return true;
    }
    case OPT_VERBOSE:
        opts.verbose = true;
        return true;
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
    case OPT_PIECE_SIZE: {
        const auto value = parse_number(arg, MAX_PIECE_BYTES);
        if (!value || *value == 0)
            return usage_error(std::string("invalid piece size '") + arg + "'");
        opts.piece_bytes = *value;
        return true;
    }
    case 'j': {
        const auto value = parse_number(arg, MAX_JOBS);
        // 0 is refused because in options::jobs it stands for no -j at all, where the number of
        // threads is chosen by the input.
        if (!value || *value == 0)
            return usage_error(std::string("invalid number of jobs '") + arg + "'");
        opts.jobs = static_cast<unsigned>(*value);
        return true;
    }
    case OPT_HELP:
        opts.what = action::help;
        return true;
    case OPT_VERSION:
        opts.what = action::version;
        return true;
    // getopt_long answers ':' for a missing argument because the short option string begins with a
    // colon.
    case ':':
        return usage_error("option '" + word + "' needs an argument");
    // Reached with '?' for an unknown option; the requests for the usage text have been taken out
    // before the call.
    default:
        return usage_error("unknown option '" + word + "'");
    }
}

// The option as the user wrote it, for messages about it: a short option
// may stand inside a cluster such as "-cx".
std::string option_word(int code, char **argv) {
    // For "-cx" with an unknown x, optopt holds 'x' and the message names "-x" and not the
    // cluster. An unknown long option leaves optopt at 0, and the word that getopt last passed
    // over is used.
    const bool short_option_error = (code == '?' || code == ':') && optopt > 0 && optopt < 256;
    return short_option_error ? std::string{'-', static_cast<char>(optopt)} : argv[optind - 1];
}

// The name without its suffixes: what must not be empty.
std::string_view base_name(std::string_view name) {
    // Without a mark, find gives npos and substr keeps the whole name. "//TRANSLIT" alone gives an
    // empty name, which check_codesets refuses.
    return name.substr(0, name.find(SUFFIX_MARK));
}

// The two flags tell an option that is missing from one given with an empty name, so that each
// gets its own message.
bool check_codesets(const options &opts, bool from_given, bool to_given) {
    if (!from_given || !to_given)
        return usage_error("both -f FROM and -t TO are needed");
    if (opts.from.empty())
        return usage_error("the codeset name given to -f is empty");
    if (base_name(opts.to).empty())
        return usage_error("the codeset name given to -t is empty");
    return true;
}

} // namespace

// Looks at illegal_flags alone: a drop bit passed through --flags does not count as asking for it.
bool options::drop_requested() const {
    return illegal_flags == ICV_FLAG_ILLEGAL_DROP;
}

unconvertible_policy options::unconvertible_chosen() const {
    if (unconvertible)
        return *unconvertible;
    // Dropping would come before transliterating, and leave nothing to
    // transliterate.
    const bool dropping = (c_given || has_suffix(to, "//IGNORE")) && !has_suffix(to, "//TRANSLIT");
    return dropping ? unconvertible_policy::drop : unconvertible_policy::subst;
}

uint32_t options::unconvertible_flags() const {
    switch (unconvertible_chosen()) {
    case unconvertible_policy::drop:
    case unconvertible_policy::stop:
        // The same bit serves both policies, so a caller that must tell stop from drop has to ask
        // unconvertible_chosen.
        return ICV_FLAG_NON_ID_DROP;
    case unconvertible_policy::hex:
        return ICV_FLAG_NON_ID_TO_HEX;
    case unconvertible_policy::subst:
        break;
    }
    // No bit is needed for subst: without one the converter writes "?" for such a character.
    return 0;
}

bool options::ignore_suffix_without_c() const {
    return has_suffix(to, "//IGNORE") && !c_given;
}

std::optional<options> parse_command_line(int argc, char **argv) {
    options opts;
    // Both sizes are 0 in a new options value. They are set before the loop, so that --buffer-size
    // and --piece-size can replace them.
    opts.buffer_bytes = DEFAULT_BUFFER_BYTES;
    opts.piece_bytes = DEFAULT_PIECE_BYTES;
    bool from_given = false;
    bool to_given = false;
    // Silences getopt's own messages; usage_error words them all in one form.
    opterr = 0;
    int code;
    while ((code = getopt_long(argc, argv, ":f:t:o:j:cls", LONG_OPTIONS, nullptr)) != -1) {
        // Has to come before parse_option, which would report this '?' as an unknown option. The
        // loop goes on, so a faulty option further along is still an error, and a later --help,
        // --version or -l replaces the action.
        if (asks_for_usage(code, argv[optind - 1])) {
            opts.what = action::usage;
            continue;
        }
        // Sticky over the loop: once -f or its long form has been seen, the later options do not
        // clear it.
        from_given |= code == 'f';
        to_given |= code == 't';
        if (!parse_option(code, optarg, option_word(code, argv), opts))
            return std::nullopt;
    }
    // getopt_long has moved past the options, so what is left from optind on are the operands.
    opts.inputs.assign(argv + optind, argv + argc);
    // Tested before "-" is filled in below; after that the list would not be empty, and a plain -l
    // would be refused.
    if (opts.what == action::list && !opts.inputs.empty()) {
        usage_error("-l lists the conversions and takes no FILE");
        return std::nullopt;
    }
    if (opts.inputs.empty())
        opts.inputs.emplace_back(STDIN_NAME);
    // Only a conversion needs the codesets, so --help, --version, --usage and -l work without -f
    // and -t.
    if (opts.what == action::convert && !check_codesets(opts, from_given, to_given))
        return std::nullopt;
    return opts;
}

// Written to standard output, as it was asked for. The text is kept by hand: an option added to
// LONG_OPTIONS or to the short option string has to be added here and in print_help too.
void print_usage() {
    printf("Usage: icvconv [-cls?] [-f NAME] [-t NAME] [-o FILE] [-j N]\n"
           "            [--from-code=NAME] [--to-code=NAME] [--output=FILE] [--jobs=N]\n"
           "            [--list] [--illegal=POLICY] [--unconvertible=POLICY]\n"
           "            [--restore-hex[=KIND]] [--flags=WORD]\n"
           "            [--silent] [--verbose] [--progress] [--buffer-size=BYTES]\n"
           "            [--piece-size=BYTES] [--usage] [--help] [--version] [FILE...]\n");
}

void print_help() {
    // One printf format with five conversions, filled in the order of the arguments at its end:
    // the size in MiB from which -j has its own default, the buffer size, the piece size, the
    // module directory and the name of its environment variable. Text that moves a conversion has
    // to move its argument as well, and a literal percent sign must be doubled.
    printf("Usage: icvconv -f FROM -t TO [OPTION...] [FILE...]\n"
           "  or:  icvconv -l\n"
           "Convert each FILE in turn (standard input when there is none, and for \"-\")\n"
           "from codeset FROM to codeset TO, and write the result to standard output.\n"
           "\n"
           "  -f, --from-code=NAME     the codeset of the input\n"
           "  -t, --to-code=NAME       the codeset of the output, which may be followed\n"
           "                           by //IGNORE (drop illegal input and characters\n"
           "                           TO lacks; the exit status is 1 when some was\n"
           "                           dropped), //TRANSLIT (transliterate what TO\n"
           "                           lacks, from the locale's table where the\n"
           "                           transliteration library has nothing, \"?\" where\n"
           "                           neither has anything) or both (transliterate,\n"
           "                           and drop illegal input)\n"
           "  -o, --output=FILE        write to FILE, which may be one of the inputs:\n"
           "                           the output goes into a temporary file and then\n"
           "                           into FILE, which keeps its hard links, owner and\n"
           "                           mode. A run that fails part way leaves in FILE\n"
           "                           the output converted before the failure; FILE\n"
           "                           is left as it was (and not created) when the\n"
           "                           run fails before any output, when FILE is an\n"
           "                           input and the run fails, when the output cannot\n"
           "                           be written whole, and on a signal\n"
           "  -j, --jobs=N             convert a large FILE on N threads, at most as many\n"
           "                           as the processors icvconv may run on, cut into\n"
           "                           pieces that are converted apart and written in\n"
           "                           order; the output, messages and exit status are\n"
           "                           those of -j 1, which converts in turn. The\n"
           "                           default is the number of processors for a\n"
           "                           regular FILE of at least %u MiB, 1 otherwise.\n"
           "                           Standard input, and a conversion that restores\n"
           "                           hex sequences, are always converted in turn\n"
           "  -c                       drop illegal input (--illegal=drop) and, unless\n"
           "                           with //TRANSLIT, characters TO lacks\n"
           "                           (--unconvertible=drop); the exit status stays 0\n"
           "      --illegal=POLICY     what illegal input becomes: stop (the default:\n"
           "                           report it and exit 1), drop, subst (the\n"
           "                           replacement character) or hex (IL--XX per byte)\n"
           "      --unconvertible=POLICY\n"
           "                           what a character that TO lacks becomes: subst\n"
           "                           (the default: \"?\", or a transliteration\n"
           "                           with //TRANSLIT), drop, hex (NI--XX per byte of\n"
           "                           input) or stop (report it and its offset, and\n"
           "                           exit 1, as for illegal input)\n"
           "      --restore-hex[=KIND] turn hex sequences of the input back into the bytes\n"
           "                           they spell: illegal (IL--XX), nonid (NI--XX) or\n"
           "                           both (the default)\n"
           "      --flags=WORD         raw behaviour flags of the converter (such as\n"
           "                           0x0200), added to those the options above select\n"
           "  -l, --list               list the conversions the module directory holds,\n"
           "                           and the other names of their codesets\n"
           "  -s, --silent             leave out warnings: how many characters were\n"
           "                           replaced, and where //IGNORE dropped input\n"
           "      --verbose            name each input on standard error as it starts\n"
           "      --progress           show progress on standard error when it is a\n"
           "                           terminal\n"
           "      --buffer-size=BYTES  testing aid: the size of the input and output\n"
           "                           buffers (default %zu)\n"
           "      --piece-size=BYTES   testing aid: where -j cuts a FILE into pieces\n"
           "                           (default %zu)\n"
           "  -?, --usage              show a short usage message and exit\n"
           "      --help               show this help and exit\n"
           "      --version            show the version, the mapping table and the\n"
           "                           module directory, and exit\n"
           "\n"
           "Codeset names are matched without regard to case, and a codeset may go by\n"
           "other names too; icvconv -l lists them.\n"
           "\n"
           "When the conversion stops at illegal input, or at a character that TO\n"
           "lacks, the message gives the offset of its first byte in the input,\n"
           "counted from 0, and shows its bytes. A character cut off by the end of an\n"
           "input is an error whatever the policy. The output converted before an\n"
           "error is always written. Such an error ends the run at its input, as\n"
           "iconv(1) does: the inputs after it are not converted. An input that\n"
           "cannot be opened or read is reported, and the others are still converted.\n"
           "\n"
           "At the end, standard error says how many characters did not come through\n"
           "as themselves: U+FFFD written for codes that the table maps to it, illegal\n"
           "input replaced by the replacement character, and input that TO lacks. The\n"
           "exit status does not change for them.\n"
           "\n"
           "The bits of --flags WORD, the converter's behaviour flags:\n"
           "  0x0001  one-shot strings only: skip NUL (no effect in icvconv)\n"
           "  0x0002  illegal input becomes the replacement character\n"
           "  0x0100  illegal input is dropped\n"
           "  0x0200  illegal input becomes IL--XX for each of its bytes\n"
           "  0x0400  IL--XX in the input becomes the byte XX\n"
           "  0x0800  a character that TO lacks is dropped\n"
           "  0x1000  a character that TO lacks becomes NI--XX for each input byte\n"
           "  0x2000  NI--XX in the input becomes the byte XX\n"
           "  0x4000  a character that TO lacks is transliterated\n"
           "\n"
           "Of the bits for illegal input, the first one set in the order 0x0100,\n"
           "0x0002, 0x0200 decides, and without any illegal input stops the run; of\n"
           "those for characters that TO lacks, 0x0800, 0x1000, 0x4000, and without\n"
           "any such a character becomes \"?\". Other bits change nothing.\n"
           "\n"
           "Exit status: 0 on success; 1 on a conversion error, when an input could\n"
           "not be read, or when //IGNORE dropped something; 2 on a usage error,\n"
           "an unknown conversion, or output that could not be written; 128+N when\n"
           "signal N (SIGINT, SIGTERM or SIGHUP) ended the run, which leaves no\n"
           "temporary file behind and the FILE of -o as it was.\n"
           "\n"
           "Modules are looked up in %s\n"
           "(the environment variable %s overrides it).\n",
           AUTO_JOBS_MIN_MIB, DEFAULT_BUFFER_BYTES, DEFAULT_PIECE_BYTES, icv_module_dir(),
           ICV_MODULE_PATH_ENV);
}
