// icvconv's command line: what it asks for, the help and the short usage.
#ifndef TOOLS_ICVCONV_OPTIONS_H
#define TOOLS_ICVCONV_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Without -j, a regular file of at least this size is converted on every
// processor.
constexpr unsigned AUTO_JOBS_MIN_MIB = 4;

enum class action { convert, list, help, usage, version };

// What becomes of a character that the target lacks (--unconvertible).
enum class unconvertible_policy { subst, drop, hex, stop };

struct options {
    action what = action::convert;
    std::string from;
    std::string to; // with any //IGNORE or //TRANSLIT suffixes
    std::optional<std::string> output;
    uint32_t illegal_flags = 0;
    // Chosen with --unconvertible, or by -c and //IGNORE, which drop.
    std::optional<unconvertible_policy> unconvertible;
    bool c_given = false;
    uint32_t restore_flags = 0;
    uint32_t raw_flags = 0;
    bool progress = false;
    bool silent = false;
    bool verbose = false;
    size_t buffer_bytes = 0;
    unsigned jobs = 0;      // -j: threads for one input; 0 chooses by the input
    size_t piece_bytes = 0; // where an input converted on several threads is cut
    std::vector<std::string> inputs;

    // -c or --illegal=drop: dropping illegal input is what the user asked
    // for, and no reason to report or to exit with 1.
    bool drop_requested() const;

    // What the target lacks becomes: --unconvertible, otherwise dropped
    // under -c and under //IGNORE without //TRANSLIT, otherwise "?" (or a
    // transliteration).
    unconvertible_policy unconvertible_chosen() const;
    // The converter's flags for that policy; stop has the converter drop,
    // and icvconv stops where it did.
    uint32_t unconvertible_flags() const;
    // //IGNORE without -c: dropping is reported through the exit status.
    bool ignore_suffix_without_c() const;
};

// The options, or nullopt after a usage error has been reported.
std::optional<options> parse_command_line(int argc, char **argv);

void print_help();
void print_usage();

#endif
