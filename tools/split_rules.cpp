#include "tools/split_rules.h"

#include "framework/icv.h"

namespace {

constexpr uint32_t RESTORING_FLAGS = ICV_FLAG_ILLEGAL_FROM_HEX | ICV_FLAG_NON_ID_FROM_HEX;
constexpr unsigned char UTF8_BOM_FIRST = 0xEF;

// BIG5-HKSCS: a byte in 00-3F or 7F is never a trail byte. After a lead it
// leaves the lead illegal alone and is read afresh, so it always ends a
// character of its own, and the next byte starts one.
bool after_big5_single(const unsigned char *before, unsigned char) {
    return before[0] <= 0x3F || before[0] == 0x7F;
}

// UTF-8: a byte below 80 is always a character. The converter skips a
// byte-order mark only at the start of its input, where each piece's
// converter believes it is, so no piece but the first may begin with one:
// no piece begins with its first byte at all.
bool after_utf8_ascii(const unsigned char *before, unsigned char next) {
    return before[0] < 0x80 && next != UTF8_BOM_FIRST;
}

// UCS-4LE: every fourth byte starts a character; only an ASCII one before
// the cut is asked for, for composition (below). U+FEFF is skipped anywhere,
// so a piece may begin with it.
bool after_ucs4le_ascii(const unsigned char *before, unsigned char) {
    return before[0] < 0x80 && before[1] == 0 && before[2] == 0 && before[3] == 0;
}

const split_rule BIG5_RULE = {1, after_big5_single};
const split_rule UTF8_RULE = {1, after_utf8_ascii};
const split_rule UCS4LE_RULE = {4, after_ucs4le_ascii};

} // namespace

// Hex restoration reads a hex sequence as one, whatever cut falls inside it
// (and an IL--XX sequence holds no byte that splits), so its pairs are
// converted in turn. Composition, from a Unicode source into BIG5-HKSCS,
// holds Ê or ê until the next character tells whether a mark follows; every
// sequence it composes begins with one of them and goes on with a mark, so
// once an ASCII character is read nothing is held, and each cut follows
// one.
const split_rule *split_rule_for(const std::string &from_canonical, const std::string &to_canonical,
                                 uint32_t flags) {
    if (flags & RESTORING_FLAGS)
        return nullptr;
    const bool big5_source = from_canonical == "BIG5-HKSCS2004";
    const bool unicode_target = to_canonical == "UTF-8" || to_canonical == "UCS-4LE";
    if (big5_source)
        return unicode_target ? &BIG5_RULE : nullptr;
    if (to_canonical != "BIG5-HKSCS2004")
        return nullptr;
    if (from_canonical == "UTF-8")
        return &UTF8_RULE;
    if (from_canonical == "UCS-4LE")
        return &UCS4LE_RULE;
    return nullptr;
}

std::optional<size_t> first_split_point(const split_rule &rule, const unsigned char *window,
                                        size_t n) {
    for (size_t i = rule.unit; i < n; i += rule.unit) {
        if (rule.starts_afresh(&window[i - rule.unit], window[i]))
            return i;
    }
    return std::nullopt;
}
