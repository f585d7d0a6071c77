/*
 * Resolves user-written codeset names against static, null-terminated rows and splits target names
 * into a codeset and flags. Both the canonical lookup and the C entry point go through one linear
 * search, which returns the whole matching row. Splitting doesn't consult those rows, so the
 * codeset part comes back unresolved and unchecked.
 */
#include "framework/codeset_names.h"

#include "framework/icv.h"

#include <strings.h>

namespace {

constexpr std::string_view SUFFIX_MARK = "//";

// Each row: the canonical name, its aliases, and a null pointer.
const char *const BIG5_HKSCS_NAMES[] = {"BIG5-HKSCS2004", "BIG5-HKSCS:2004", "BIG5HKSCS2004",
                                        nullptr};
const char *const UCS_4LE_NAMES[] = {"UCS-4LE", "UTF-32LE", nullptr};
const char *const UTF_8_NAMES[] = {"UTF-8", "UTF8", nullptr};
const char *const *const CODESETS[] = {BIG5_HKSCS_NAMES, UCS_4LE_NAMES, UTF_8_NAMES};

bool same_name(std::string_view name, const char *known) {
    const std::string_view other = known;
    // The lengths must agree first: a view need not end in NUL, and strncasecmp alone would accept
    // a mere prefix.
    return name.size() == other.size() && strncasecmp(name.data(), other.data(), other.size()) == 0;
}

struct suffix {
    std::string_view word;
    uint32_t flag;
};

const suffix SUFFIXES[] = {
    {"IGNORE", ICV_FLAG_ILLEGAL_DROP},
    {"TRANSLIT", ICV_FLAG_NON_ID_TRANSLIT},
};

const suffix *suffix_named(std::string_view word) {
    for (const suffix &s : SUFFIXES) {
        if (word.size() == s.word.size() &&
            strncasecmp(word.data(), s.word.data(), s.word.size()) == 0)
            return &s;
    }
    return nullptr;
}

} // namespace

const char *const *codeset_names_of(std::string_view name) {
    for (const char *const *names : CODESETS) {
        for (const char *const *known = names; *known != nullptr; ++known) {
            if (same_name(name, *known))
                return names;
        }
    }
    return nullptr;
}

std::string_view canonical_codeset(std::string_view name) {
    const char *const *names = codeset_names_of(name);
    // An unknown name is returned as a view of the caller's own characters, so it lives only as
    // long as they do.
    return names != nullptr ? names[0] : name;
}

target_name split_target_name(std::string_view name) {
    target_name target;
    const size_t mark = name.find(SUFFIX_MARK);
    target.codeset = name.substr(0, mark);
    if (mark == std::string_view::npos)
        return target;
    std::string_view rest = name.substr(mark);
    while (!rest.empty()) {
        if (!rest.starts_with(SUFFIX_MARK)) {
            target.suffixes_valid = false;
            return target;
        }
        rest.remove_prefix(SUFFIX_MARK.size());
        const size_t end = rest.find(SUFFIX_MARK);
        const suffix *known = suffix_named(rest.substr(0, end));
        // An empty word matches no suffix, so "UTF-8//" is invalid; flags gathered from earlier
        // suffixes stay set, so check suffixes_valid first.
        if (known == nullptr) {
            target.suffixes_valid = false;
            return target;
        }
        target.flags |= known->flag;
        // For "//IGNORE//TRANSLIT", end is 6 in the first round, leaving "//TRANSLIT" for the
        // second.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    return target;
}

extern "C" const char *const *icv_codeset_names(const char *name) {
    return name != nullptr ? codeset_names_of(name) : nullptr;
}
