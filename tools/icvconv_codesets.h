// The conversions that the module directory serves, and what icvconv tells
// a user whose codeset name none of their codesets goes by: the names that
// come close to it (BIG5-HKSCS:2004 for BIG5-HKSCS), and -l. Every name
// comes from the module files and the framework's own names of each
// codeset; icvconv keeps no list of its own.
#ifndef TOOLS_ICVCONV_CODESETS_H
#define TOOLS_ICVCONV_CODESETS_H

#include <set>
#include <string>
#include <utility>
#include <vector>

struct served_conversions {
    std::vector<std::pair<std::string, std::string>> pairs; // (from, to), in file name order
    std::set<std::string> codesets;                         // each codeset of the pairs
};

// The conversions of the module directory; false with the failure in
// icv_error_message() when the directory cannot be read.
bool read_served_conversions(served_conversions &served);

// The lines for standard error after a conversion from `from` to `to` (the
// target without its suffixes) could not be opened: for each name that no
// served codeset goes by, the served names close to it; then where to look.
std::string unopened_conversion_hints(const std::string &from, const std::string &to);

#endif
