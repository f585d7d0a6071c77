/*
 * Keeps one constant table of codeset facts and answers questions about raw bytes from it. A
 * caller first turns a name into a row with codeset_named, or walks the rows with codeset_rows,
 * then hands that row back with a pointer into its text. The byte helpers mostly build on
 * unit_value, which assembles one unit in the row's default order, and then branch on the row's
 * fields rather than on its name. Nothing is allocated or changed at run time, so row pointers
 * stay valid and calls need no order beyond having a row.
 */
#include "encodings/codesets.h"

#include <algorithm>
#include <array>
#include <strings.h>

namespace {

// The high range is needed in full to recognise the first half of a pair. Of the low range only
// the start is needed, to subtract from the second half.
constexpr uint32_t HIGH_SURROGATE_MIN = 0xD800;
constexpr uint32_t HIGH_SURROGATE_MAX = 0xDBFF;
constexpr uint32_t LOW_SURROGATE_MIN = 0xDC00;
constexpr uint32_t SURROGATE_BITS = 10;
constexpr uint32_t SUPPLEMENTARY_MIN = 0x10000;
constexpr unsigned char ASCII_END = 0x80;

// BIG5-HKSCS: a byte in 00-3F or 7F is never a trail byte. After a lead it
// leaves the lead illegal alone and is read afresh, so it always ends a
// character of its own.
bool big5_lone_byte(unsigned char byte) {
    // Bytes 40 to 7E are left out although they can be ASCII characters: each may also be the
    // trail byte of a pair, and a cut after a lead's trail cannot be told from one after a letter
    // by this byte alone.
    return byte <= 0x3F || byte == 0x7F;
}

// UTF-8: a byte below 80 is always a character, and never part of one.
bool utf8_lone_byte(unsigned char byte) {
    return byte < ASCII_END;
}

// In each of these lists the first entry is what name() returns, so a new alias goes after it, and
// the closing nullptr is what stops the loop in goes_by.
const char *const BIG5_HKSCS_NAMES[] = {"BIG5-HKSCS2004", "BIG5-HKSCS:2004", "BIG5HKSCS2004",
                                        nullptr};
// UTF-32LE has no row of its own, so text opened under that name also has U+FEFF skipped wherever
// it stands, unlike UTF-32BE below.
const char *const UCS_4LE_NAMES[] = {"UCS-4LE", "UTF-32LE", nullptr};
const char *const UTF_16_NAMES[] = {"UTF-16", nullptr};
const char *const UTF_16BE_NAMES[] = {"UTF-16BE", nullptr};
const char *const UTF_16LE_NAMES[] = {"UTF-16LE", nullptr};
const char *const UTF_32_NAMES[] = {"UTF-32", nullptr};
const char *const UTF_32BE_NAMES[] = {"UTF-32BE", "UCS-4BE", nullptr};
const char *const UTF_8_NAMES[] = {"UTF-8", "UTF8", nullptr};

using namespace std::string_view_literals;

// UTF-16 and UTF-32 read a mark at the start and, without one, read
// little-endian, as the C library's iconv and Python do on this machine,
// although Unicode's default for them is big-endian; they write one mark
// and then little-endian. UCS-4LE, the little-endian UTF-32 without a mark,
// skips U+FEFF wherever it stands, where UTF-32 past its start reads it as a
// character: nothing reads on as UTF-32 does after a little-endian mark.
constexpr std::array ROWS = {
    codeset_row{
        .names = BIG5_HKSCS_NAMES,
        .unit_bytes = 1,
        .max_character_bytes = 2,
        .unicode = false,
        .big_endian = false,
        .mark_read = mark_reading::none,
        .mark_written = false,
        .mark = {},
        .replacement = {},
        .read_on_as_little = nullptr,
        .read_on_as_big = nullptr,
        .written_on_as = nullptr,
        .cut = cut_rule::after_lone_byte,
        .lone_byte = big5_lone_byte,
        .composes_marks = true,
    },
    codeset_row{
        .names = UCS_4LE_NAMES,
        .unit_bytes = 4,
        .max_character_bytes = 4,
        .unicode = true,
        .big_endian = false,
        .mark_read = mark_reading::skipped_anywhere,
        .mark_written = false,
        .mark = "\xFF\xFE\x00\x00"sv,
        .replacement = "\xFD\xFF\x00\x00"sv,
        .read_on_as_little = nullptr,
        .read_on_as_big = nullptr,
        .written_on_as = nullptr,
        .cut = cut_rule::any_unit,
        .lone_byte = nullptr,
        .composes_marks = false,
    },
    codeset_row{
        .names = UTF_16_NAMES,
        .unit_bytes = 2,
        .max_character_bytes = 4,
        .unicode = true,
        .big_endian = false,
        .mark_read = mark_reading::sets_order_at_start,
        .mark_written = true,
        .mark = "\xFF\xFE"sv,
        .replacement = "\xFD\xFF"sv,
        .read_on_as_little = "UTF-16LE",
        .read_on_as_big = "UTF-16BE",
        .written_on_as = "UTF-16LE",
        .cut = cut_rule::unit_outside_surrogates,
        .lone_byte = nullptr,
        .composes_marks = false,
    },
    codeset_row{
        .names = UTF_16BE_NAMES,
        .unit_bytes = 2,
        .max_character_bytes = 4,
        .unicode = true,
        .big_endian = true,
        .mark_read = mark_reading::none,
        .mark_written = false,
        .mark = "\xFE\xFF"sv,
        .replacement = "\xFF\xFD"sv,
        .read_on_as_little = nullptr,
        .read_on_as_big = nullptr,
        .written_on_as = nullptr,
        .cut = cut_rule::unit_outside_surrogates,
        .lone_byte = nullptr,
        .composes_marks = false,
    },
    codeset_row{
        .names = UTF_16LE_NAMES,
        .unit_bytes = 2,
        .max_character_bytes = 4,
        .unicode = true,
        .big_endian = false,
        .mark_read = mark_reading::none,
        .mark_written = false,
        .mark = "\xFF\xFE"sv,
        .replacement = "\xFD\xFF"sv,
        .read_on_as_little = nullptr,
        .read_on_as_big = nullptr,
        .written_on_as = nullptr,
        .cut = cut_rule::unit_outside_surrogates,
        .lone_byte = nullptr,
        .composes_marks = false,
    },
    codeset_row{
        .names = UTF_32_NAMES,
        .unit_bytes = 4,
        .max_character_bytes = 4,
        .unicode = true,
        .big_endian = false,
        .mark_read = mark_reading::sets_order_at_start,
        .mark_written = true,
        .mark = "\xFF\xFE\x00\x00"sv,
        .replacement = "\xFD\xFF\x00\x00"sv,
        .read_on_as_little = nullptr,
        .read_on_as_big = "UTF-32BE",
        .written_on_as = "UCS-4LE",
        .cut = cut_rule::any_unit,
        .lone_byte = nullptr,
        .composes_marks = false,
    },
    codeset_row{
        .names = UTF_32BE_NAMES,
        .unit_bytes = 4,
        .max_character_bytes = 4,
        .unicode = true,
        .big_endian = true,
        .mark_read = mark_reading::none,
        .mark_written = false,
        .mark = "\x00\x00\xFE\xFF"sv,
        .replacement = "\x00\x00\xFF\xFD"sv,
        .read_on_as_little = nullptr,
        .read_on_as_big = nullptr,
        .written_on_as = nullptr,
        .cut = cut_rule::any_unit,
        .lone_byte = nullptr,
        .composes_marks = false,
    },
    codeset_row{
        .names = UTF_8_NAMES,
        .unit_bytes = 1,
        .max_character_bytes = 4,
        .unicode = true,
        .big_endian = false,
        .mark_read = mark_reading::skipped_at_start,
        .mark_written = false,
        .mark = "\xEF\xBB\xBF"sv,
        .replacement = "\xEF\xBF\xBD"sv,
        .read_on_as_little = nullptr,
        .read_on_as_big = nullptr,
        .written_on_as = nullptr,
        .cut = cut_rule::after_lone_byte,
        .lone_byte = utf8_lone_byte,
        .composes_marks = false,
    },
};

// The lengths are compared first because a string_view need not end in NUL and because strncasecmp
// alone would accept a mere prefix: "UTF-16" against "UTF-16LE" fails here on size, 6 against 8.
bool same_name(std::string_view name, const char *known) {
    const std::string_view other = known;
    return name.size() == other.size() && strncasecmp(name.data(), other.data(), other.size()) == 0;
}

bool goes_by(const codeset_row &row, std::string_view name) {
    for (const char *const *known = row.names; *known != nullptr; ++known) {
        if (same_name(name, *known))
            return true;
    }
    return false;
}

// The unit's value in the row's default order.
uint32_t unit_value(const codeset_row &row, const unsigned char *p) {
    uint32_t value = 0;
    for (size_t i = 0; i < row.unit_bytes; ++i) {
        // Picks bytes from the most significant down. For the little-endian bytes FF FE, i = 0
        // takes p[1] and i = 1 takes p[0], giving FEFF. With one-byte units the index is 0 in
        // either order.
        const size_t from_top = row.big_endian ? i : row.unit_bytes - 1 - i;
        value = value << 8 | p[from_top];
    }
    return value;
}

bool is_high_surrogate(uint32_t unit) {
    return unit >= HIGH_SURROGATE_MIN && unit <= HIGH_SURROGATE_MAX;
}

uint32_t utf8_code_point(const unsigned char *p, size_t n) {
    // The shifted mask drops the length bits of the lead byte: 1F for two bytes, 0F for three, 07
    // for four. E2 82 AC starts as 2, becomes 82 and ends as 20AC. Continuation bytes are not
    // checked, so the character must be well-formed.
    uint32_t c = n == 1 ? p[0] : p[0] & (0x7F >> n);
    for (size_t i = 1; i < n; ++i)
        c = c << 6 | (p[i] & 0x3F);
    return c;
}

// The mark in the order that is not the row's default: each unit's bytes
// the other way round.
bool starts_with_other_order_mark(const codeset_row &row, const unsigned char *start, size_t n) {
    // Input too short to hold a whole mark counts as having none, which also keeps the loop within
    // the n bytes.
    if (n < row.mark.size())
        return false;
    for (size_t i = 0; i < row.mark.size(); ++i) {
        const size_t in_unit = i % row.unit_bytes;
        // Mirrors the position inside its unit and leaves the unit where it is. With four-byte
        // units, positions 0, 1, 2, 3 read mark bytes 3, 2, 1, 0, so FF FE 00 00 is matched as 00
        // 00 FE FF.
        const size_t mirrored = i - in_unit + row.unit_bytes - 1 - in_unit;
        // The cast matters where plain char is signed: FE would otherwise be negative and never
        // equal the unsigned input byte.
        if (start[i] != static_cast<unsigned char>(row.mark[mirrored]))
            return false;
    }
    return true;
}

} // namespace

std::span<const codeset_row> codeset_rows() {
    return ROWS;
}

const codeset_row *codeset_named(std::string_view name) {
    const auto found = std::find_if(ROWS.begin(), ROWS.end(),
                                    [&](const codeset_row &row) { return goes_by(row, name); });
    // Points into the constant table, so the caller neither frees it nor has to copy it.
    return found != ROWS.end() ? &*found : nullptr;
}

// For BIG5-HKSCS, p must be at the start of a character, since a trail byte such as 41 would also
// pass.
bool is_ascii_unit(const codeset_row &row, const unsigned char *p) {
    return unit_value(row, p) < ASCII_END;
}

bool may_cut_after(const codeset_row &row, const unsigned char *unit_before) {
    switch (row.cut) {
    case cut_rule::none:
        return false;
    case cut_rule::after_lone_byte:
        // Called without a null check, so a row with this cut rule must supply lone_byte.
        return row.lone_byte(unit_before[0]);
    case cut_rule::any_unit:
        return true;
    case cut_rule::unit_outside_surrogates:
        // Only a high surrogate forbids the cut; after a low one the pair is complete. The unit is
        // read in the default order, so big-endian text needs the big-endian row: D8 3D read as
        // little-endian is 3DD8, which would allow a cut inside a pair.
        return !is_high_surrogate(unit_value(row, unit_before));
    }
    return false;
}

uint32_t code_point_of(const codeset_row &row, const unsigned char *p, size_t n) {
    // One-byte units are taken to be UTF-8, so a row that is not a Unicode form must not be passed
    // here.
    if (row.unit_bytes == 1)
        return utf8_code_point(p, n);
    const uint32_t first = unit_value(row, p);
    // A four-byte unit, or a UTF-16 unit that does not begin a pair, already is the code point.
    if (row.unit_bytes != 2 || n < 4 || !is_high_surrogate(first))
        return first;
    const uint32_t second = unit_value(row, p + 2);
    // Each half carries ten bits. For D83D DE00, 3D shifted left by ten is F400, the low half adds
    // 200, and with 10000 the result is 1F600.
    return SUPPLEMENTARY_MIN + ((first - HIGH_SURROGATE_MIN) << SURROGATE_BITS) +
           (second - LOW_SURROGATE_MIN);
}

const char *read_on_as(const codeset_row &row, const unsigned char *start, size_t n) {
    if (row.mark_read != mark_reading::sets_order_at_start)
        return row.name();
    // Finding the mark in the other order flips the default; the default mark and no mark both
    // keep it. UTF-16 beginning FE FF thus gives UTF-16BE, while UTF-32 without a mark gives
    // nullptr, which the caller must handle.
    const bool big = row.big_endian != starts_with_other_order_mark(row, start, n);
    return big ? row.read_on_as_big : row.read_on_as_little;
}
