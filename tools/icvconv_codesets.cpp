/*
 * Builds the advice shown when a conversion cannot be opened. The served pairs are read afresh
 * through a callback, then the source and target names are each looked up among the names of the
 * served codesets. A name that matches none is compared twice: a loose test on letters and digits
 * decides which codesets are close enough, and a stricter distance that counts punctuation picks
 * the spelling and the order. The closing line that points to -l is added whether or not a name
 * was unknown.
 */
#include "tools/icvconv_codesets.h"

#include "framework/icv.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

constexpr size_t SUGGESTIONS_MAX = 3;
// A name this long or longer that begins another is close to it: "UTF-32"
// to "UTF-32LE", "BIG5-HKSCS" to "BIG5-HKSCS2004".
constexpr size_t PREFIX_MIN = 3;
// How many letters may differ, per letter of the known name.
constexpr size_t LETTERS_PER_EDIT = 4;

// Called by icv_list_pairs for each pair; arg must point to a served_conversions. The vector keeps
// the pairs in the order they come, while the set holds a codeset once however many pairs use it.
void collect_pair(const char *from, const char *to, void *arg) {
    auto *served = static_cast<served_conversions *>(arg);
    served->pairs.emplace_back(from, to);
    served->codesets.insert(from);
    served->codesets.insert(to);
}

// The names a served codeset goes by: its canonical name, then its aliases.
std::vector<std::string> names_of(const std::string &codeset) {
    const char *const *names = icv_codeset_names(codeset.c_str());
    if (names == nullptr)
        return {codeset};
    std::vector<std::string> all;
    for (const char *const *name = names; *name != nullptr; ++name)
        all.emplace_back(*name);
    return all;
}

// Letters and digits only, in lower case: "BIG5-HKSCS:2004" and
// "big5hkscs2004" are written alike.
std::string folded(std::string_view name) {
    std::string letters;
    for (const char c : name) {
        // The cast matters: a byte above 0x7F may be a negative char, for which isalnum and
        // tolower are undefined.
        if (isalnum(static_cast<unsigned char>(c)))
            letters += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return letters;
}

// Levenshtein distance kept in a single row: before step i, row[j] is the cost of turning the
// first i - 1 letters of a into the first j of b. "utf8" to "utf16" gives 2, one letter changed
// and one added.
size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, because the next column needs it as its diagonal.
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

bool close_to(const std::string &typed, const std::string &known) {
    const std::string a = folded(typed);
    const std::string b = folded(known);
    // A name of punctuation alone folds to nothing, and would otherwise be one edit away from any
    // one-letter name.
    if (a.empty() || b.empty())
        return false;
    const std::string &shorter = a.size() < b.size() ? a : b;
    const std::string &longer = a.size() < b.size() ? b : a;
    if (shorter.size() >= PREFIX_MIN && longer.starts_with(shorter))
        return true;
    // A known name of 9 letters allows 2 edits; one of 3 letters would allow none, so the minimum
    // is 1.
    return edit_distance(a, b) <= std::max<size_t>(1, b.size() / LETTERS_PER_EDIT);
}

std::string upper(std::string_view name) {
    std::string text(name);
    for (char &c : text)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

// The spelling of the codeset's names nearest to what was typed.
std::string nearest_spelling(const std::string &typed, const std::vector<std::string> &names) {
    const auto distance = [&](const std::string &name) {
        return edit_distance(upper(typed), upper(name));
    };
    // On a tie the first name wins, which favours the canonical one. The list must not be empty;
    // close_names ensures that, as none_of holds for an empty list and skips it.
    return *std::min_element(names.begin(), names.end(), [&](const auto &a, const auto &b) {
        return distance(a) < distance(b);
    });
}

bool goes_by(const std::vector<std::string> &names, const std::string &typed) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string &name) { return upper(name) == upper(typed); });
}

// The served codesets close to the name, each by its nearest spelling,
// nearest first.
std::vector<std::string> close_names(const std::string &typed, const served_conversions &served) {
    std::vector<std::pair<size_t, std::string>> found;
    for (const std::string &codeset : served.codesets) {
        const std::vector<std::string> names = names_of(codeset);
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string &name) { return close_to(typed, name); }))
            continue;
        const std::string spelling = nearest_spelling(typed, names);
        found.emplace_back(edit_distance(upper(typed), upper(spelling)), spelling);
    }
    // Equal distances fall back to alphabetical order, so the suggestions come out the same each
    // time.
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (size_t i = 0; i < found.size() && i < SUGGESTIONS_MAX; ++i)
        names.push_back(found[i].second);
    return names;
}

// "A", "A or B", "A, B or C".
std::string alternatives(const std::vector<std::string> &names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i != 0)
            text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

// Empty when a served codeset goes by the name, since the spelling is then not the trouble.
std::string hint_for(const std::string &typed, const served_conversions &served) {
    for (const std::string &codeset : served.codesets) {
        if (goes_by(names_of(codeset), typed))
            return "";
    }
    const std::vector<std::string> close = close_names(typed, served);
    std::string line = "icvconv: no codeset here goes by the name " + typed;
    if (!close.empty())
        line += "; did you mean " + alternatives(close) + "?";
    return line + "\n";
}

} // namespace

bool read_served_conversions(served_conversions &served) {
    return icv_list_pairs(collect_pair, &served) == 0;
}

std::string unopened_conversion_hints(const std::string &from, const std::string &to) {
    served_conversions served;
    if (!read_served_conversions(served))
        return "";
    std::string hints = hint_for(from, served);
    // The same unknown name on both sides, even in different case, is reported once.
    if (upper(to) != upper(from))
        hints += hint_for(to, served);
    return hints + "icvconv: 'icvconv -l' lists the conversions and the names of their codesets\n";
}
