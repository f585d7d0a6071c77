// How the framework reads the codeset names that users write: each codeset
// of the registry (encodings/codesets.h) goes by a canonical name, the one
// in module file names, and by aliases, all matched without regard to case;
// a target name may carry the suffixes //IGNORE and //TRANSLIT.
#ifndef FRAMEWORK_CODESET_NAMES_H
#define FRAMEWORK_CODESET_NAMES_H

#include "framework/icv.h"

#include <cstdint>
#include <string_view>

// The canonical name first, then the aliases, then a null pointer; nullptr
// for a name that no entry knows.
const char *const *codeset_names_of(std::string_view name);

// Fills *info with the row of a known name; false for any other name.
bool fill_codeset_info(std::string_view name, icv_codeset *info);

// The canonical name of a known name, otherwise the name as it is.
std::string_view canonical_codeset(std::string_view name);

// A target name taken apart: the codeset, and the behaviour flags that its
// suffixes ask for.
struct target_name {
    std::string_view codeset;
    uint32_t flags = 0;
    bool suffixes_valid = true;
};

// Splits at the first "//": each suffix is IGNORE or TRANSLIT, in any case
// and order, and nothing else.
target_name split_target_name(std::string_view name);

#endif
