#include "tools/split_rules.h"

#include "framework/icv.h"

namespace {

constexpr uint32_t RESTORING_FLAGS = ICV_FLAG_ILLEGAL_FROM_HEX | ICV_FLAG_NON_ID_FROM_HEX;

// The converter skips a byte-order mark only at the start of its input,
// where each piece's converter believes it is, so no piece but the first
// may begin with the mark's first byte.
bool starts_afresh(const split_rule &rule, const unsigned char *before, unsigned char next) {
    const codeset_row &source = *rule.source;
    if (!may_cut_after(source, before))
        return false;
    if (rule.after_ascii_only && !is_ascii_unit(source, before))
        return false;
    return source.mark_read != mark_reading::skipped_at_start ||
           next != static_cast<unsigned char>(source.mark[0]);
}

} // namespace

std::optional<codeset_names_pair> pair_past_start(const std::string &from_canonical,
                                                  const std::string &to_canonical,
                                                  const unsigned char *start, size_t n) {
    const codeset_row *from = codeset_named(from_canonical);
    const codeset_row *to = codeset_named(to_canonical);
    if (from == nullptr || to == nullptr)
        return std::nullopt;
    const char *source = read_on_as(*from, start, n);
    const char *target = to->mark_written ? to->written_on_as : to->name();
    if (source == nullptr || target == nullptr)
        return std::nullopt;
    return codeset_names_pair{source, target};
}

// Hex restoration reads a hex sequence as one, whatever cut falls inside it
// (and an IL--XX sequence holds no byte that splits), so its pairs are
// converted in turn. A target that composes holds a letter until the next
// character tells whether a mark follows; every sequence it composes begins
// with a letter outside ASCII, so once an ASCII character is read nothing is
// held, and each cut follows one. A source whose mark sets the order of the
// rest is cut by the rule of the codeset that reads on as it does.
std::optional<split_rule> split_rule_for(const std::string &from_canonical,
                                         const std::string &to_canonical, uint32_t flags) {
    if (flags & RESTORING_FLAGS)
        return std::nullopt;
    const codeset_row *from = codeset_named(from_canonical);
    const codeset_row *to = codeset_named(to_canonical);
    if (from == nullptr || to == nullptr || from->cut == cut_rule::none ||
        from->mark_read == mark_reading::sets_order_at_start || to->mark_written)
        return std::nullopt;
    return split_rule{from->unit_bytes, from, to->composes_marks && from->unicode};
}

std::optional<size_t> first_split_point(const split_rule &rule, const unsigned char *window,
                                        size_t n) {
    for (size_t i = rule.unit; i < n; i += rule.unit) {
        if (starts_afresh(rule, &window[i - rule.unit], window[i]))
            return i;
    }
    return std::nullopt;
}
