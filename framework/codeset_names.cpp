/*
 * Answers questions about codeset names by looking them up in the registry's rows, and takes a
 * target name apart into its codeset and suffix flags. The lookups share codeset_named: one path
 * hands out a row's name list or its first entry, the other copies the row into the plain
 * icv_codeset struct of the C interface. Splitting a target name does not consult the registry, so
 * an unknown codeset still splits.
 */
#include "framework/codeset_names.h"

#include "encodings/codesets.h"
#include "framework/icv.h"

#include <strings.h>

namespace {

constexpr std::string_view SUFFIX_MARK = "//";

struct suffix {
    std::string_view word;
    uint32_t flag;
};

const suffix SUFFIXES[] = {
    {"IGNORE", ICV_FLAG_ILLEGAL_DROP},
    {"TRANSLIT", ICV_FLAG_NON_ID_TRANSLIT},
};

// The sizes are compared first because a view need not end in a null byte: this bounds strncasecmp
// to the word and keeps "IGNOREX" from matching as IGNORE. An empty word matches nothing, so a
// name ending in a bare "//" is invalid.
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
    const codeset_row *row = codeset_named(name);
    return row != nullptr ? row->names : nullptr;
}

// For an unknown name the result views the caller's own characters and lives only as long as they
// do.
std::string_view canonical_codeset(std::string_view name) {
    const char *const *names = codeset_names_of(name);
    return names != nullptr ? names[0] : name;
}

target_name split_target_name(std::string_view name) {
    target_name target;
    const size_t mark = name.find(SUFFIX_MARK);
    // Without a mark, find gives npos and substr keeps the whole name.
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
        // For "UTF-8//IGNORE//TRANSLIT", rest is now "IGNORE//TRANSLIT" and end is 6; the next
        // round starts at "//TRANSLIT". For the last suffix end is npos, which takes all that
        // remains.
        const size_t end = rest.find(SUFFIX_MARK);
        const suffix *known = suffix_named(rest.substr(0, end));
        if (known == nullptr) {
            target.suffixes_valid = false;
            return target;
        }
        target.flags |= known->flag;
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    return target;
}

extern "C" const char *const *icv_codeset_names(const char *name) {
    return name != nullptr ? codeset_names_of(name) : nullptr;
}

namespace {

// info_of casts these enums straight to int, so their values must equal the public constants.
static_assert(static_cast<int>(mark_reading::none) == ICV_MARK_NONE &&
              static_cast<int>(mark_reading::skipped_at_start) == ICV_MARK_SKIPPED_AT_START &&
              static_cast<int>(mark_reading::skipped_anywhere) == ICV_MARK_SKIPPED_ANYWHERE &&
              static_cast<int>(mark_reading::sets_order_at_start) == ICV_MARK_SETS_ORDER);
static_assert(static_cast<int>(cut_rule::none) == ICV_CUT_NONE &&
              static_cast<int>(cut_rule::after_lone_byte) == ICV_CUT_AFTER_LONE_BYTE &&
              static_cast<int>(cut_rule::any_unit) == ICV_CUT_ANY_UNIT &&
              static_cast<int>(cut_rule::unit_outside_surrogates) == ICV_CUT_OUTSIDE_SURROGATES);

constexpr unsigned BYTE_VALUES = 256;
constexpr unsigned BITS_PER_BYTE = 8;

// An empty sequence becomes a null pointer; otherwise the length stored beside the pointer marks
// its end.
const char *bytes_or_null(std::string_view bytes) {
    return bytes.empty() ? nullptr : bytes.data();
}

icv_codeset info_of(const codeset_row &row) {
    icv_codeset info{};
    info.name = row.name();
    info.aliases = row.names + 1;
    info.unit_bytes = row.unit_bytes;
    info.max_character_bytes = row.max_character_bytes;
    info.is_unicode = row.unicode;
    info.big_endian = row.big_endian;
    info.mark_read = static_cast<int>(row.mark_read);
    info.mark_written = row.mark_written;
    info.mark = bytes_or_null(row.mark);
    info.mark_bytes = row.mark.size();
    info.replacement = bytes_or_null(row.replacement);
    info.replacement_bytes = row.replacement.size();
    info.read_on_as_little = row.read_on_as_little;
    info.read_on_as_big = row.read_on_as_big;
    info.written_on_as = row.written_on_as;
    info.cut_rule = static_cast<int>(row.cut);
    // One bit per byte value: 0x41 (65) sets bit 1 of lone_bytes[8]. A row without the predicate
    // leaves the map zero.
    for (unsigned byte = 0; byte < BYTE_VALUES && row.lone_byte != nullptr; ++byte) {
        if (row.lone_byte(static_cast<unsigned char>(byte)))
            info.lone_bytes[byte / BITS_PER_BYTE] |=
                static_cast<unsigned char>(1U << byte % BITS_PER_BYTE);
    }
    info.composes_marks = row.composes_marks;
    return info;
}

} // namespace

// Leaves *info untouched when the name is unknown.
bool fill_codeset_info(std::string_view name, icv_codeset *info) {
    const codeset_row *row = codeset_named(name);
    if (row == nullptr)
        return false;
    *info = info_of(*row);
    return true;
}
