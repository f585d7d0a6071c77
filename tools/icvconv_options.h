// icvconv's command line: what it asks for, the help and the short usage.
#ifndef TOOLS_ICVCONV_OPTIONS_H
#define TOOLS_ICVCONV_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class action { convert, list, help, usage, version };

struct options {
    action what = action::convert;
    std::string from;
    std::string to; // with any //IGNORE or //TRANSLIT suffixes
    std::optional<std::string> output;
    uint32_t illegal_flags = 0;
    uint32_t restore_flags = 0;
    uint32_t raw_flags = 0;
    bool progress = false;
    bool silent = false;
    bool verbose = false;
    size_t buffer_bytes = 0;
    std::vector<std::string> inputs;

    // -c or --illegal=drop: dropping illegal input is what the user asked
    // for, and no reason to report or to exit with 1.
    bool drop_requested() const;
};

// The options, or nullopt after a usage error has been reported.
std::optional<options> parse_command_line(int argc, char **argv);

void print_help();
void print_usage();

#endif
