// Properties of the compiled BIG5-HKSCS:2004 mapping tables: the forward table
// (two-byte code -> UCS-4) and the full reverse table (UCS-4 -> code).
//
// Every expected number and list here is written out independently of the
// generator, so a fault in the generator's data or overrides shows up as a
// mismatch rather than being copied into the test.
#include "encodings/big5hk_tables.h"
#include "encodings/big5hk_unicode_tab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::span<const code_pair> forward_tab(big5hk_unicode_tab, big5hk_unicode_tab_len);
const std::span<const code_pair> reverse_tab(unicode_big5hk_tab, unicode_big5hk_tab_len);

// Binary search for an exact key, none if it is absent. It is right only on a table sorted by key,
// which the first test of each table checks for itself.
std::optional<uint32_t> lookup(std::span<const code_pair> tab, uint32_t key) {
    auto it = std::lower_bound(tab.begin(), tab.end(), key,
                               [](const code_pair &p, uint32_t k) { return p.key < k; });
    if (it == tab.end() || it->key != key) {
        return std::nullopt;
    }
    return it->value;
}

// The two ranges hold 63 and 94 bytes, which makes the 157 trails of a complete lead. 0x7F to 0xA0
// lie between them and are no trails.
bool is_trail(unsigned t) {
    return (t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE);
}

// Cells of the grid (leads 0x88-0xFE x the 157 trails) that have no entry:
// lead, number of cells, and inclusive trail ranges. Leads not listed are
// complete.
struct EmptyRow {
    unsigned lead;
    // Repeats what the ranges add up to, as a check on typing errors: for lead 0x89 they hold 1 +
    // 2 + 2 + 4 + 1 + 2 + 1 + 1 = 14 cells.
    unsigned count;
    std::vector<std::pair<unsigned, unsigned>> trails;
};

const std::vector<EmptyRow> empty_rows = {
    {0x88, 84, {{0xAB, 0xFE}}},
    {0x89,
     14,
     {{0x42, 0x42},
      {0x44, 0x45},
      {0x4A, 0x4B},
      {0xA7, 0xAA},
      {0xAF, 0xAF},
      {0xB3, 0xB4},
      {0xC0, 0xC0},
      {0xC4, 0xC4}}},
    {0x8A,
     11,
     {{0x42, 0x42},
      {0x63, 0x63},
      {0x75, 0x75},
      {0xAB, 0xAB},
      {0xB1, 0xB1},
      {0xBA, 0xBA},
      {0xC8, 0xC8},
      {0xCD, 0xCD},
      {0xDD, 0xDE},
      {0xF5, 0xF5}}},
    {0x8B, 3, {{0x54, 0x54}, {0xDD, 0xDD}, {0xFE, 0xFE}}},
    {0x8C,
     41,
     {{0x62, 0x62}, {0xA6, 0xA6}, {0xC6, 0xC8}, {0xCD, 0xCD}, {0xDB, 0xDB}, {0xDD, 0xFE}}},
    {0x8D, 32, {{0x40, 0x5F}}},
    {0x8E,
     7,
     {{0x69, 0x69},
      {0x6F, 0x6F},
      {0x7E, 0x7E},
      {0xAB, 0xAB},
      {0xB4, 0xB4},
      {0xCD, 0xCD},
      {0xD0, 0xD0}}},
    {0x8F, 6, {{0x57, 0x57}, {0x69, 0x69}, {0x6E, 0x6E}, {0xCB, 0xCC}, {0xFE, 0xFE}}},
    {0x90, 4, {{0x6D, 0x6D}, {0x7A, 0x7A}, {0xDC, 0xDC}, {0xF1, 0xF1}}},
    {0x91, 1, {{0xBF, 0xBF}}},
    {0x92, 7, {{0x44, 0x44}, {0xAF, 0xB2}, {0xC8, 0xC8}, {0xD1, 0xD1}}},
    {0x94, 2, {{0x47, 0x47}, {0xCA, 0xCA}}},
    {0x95, 1, {{0xD9, 0xD9}}},
    {0x96, 3, {{0x44, 0x44}, {0xED, 0xED}, {0xFC, 0xFC}}},
    {0x9B,
     8,
     {{0x61, 0x61},
      {0x76, 0x76},
      {0x78, 0x78},
      {0x7B, 0x7B},
      {0xC6, 0xC6},
      {0xDE, 0xDE},
      {0xEC, 0xEC},
      {0xF6, 0xF6}}},
    {0x9C,
     9,
     {{0x42, 0x42},
      {0x53, 0x53},
      {0x62, 0x62},
      {0x68, 0x68},
      {0x6B, 0x6B},
      {0x77, 0x77},
      {0xBC, 0xBD},
      {0xD0, 0xD0}}},
    {0x9D, 3, {{0x57, 0x57}, {0x5A, 0x5A}, {0xC4, 0xC4}}},
    {0x9E, 6, {{0xA9, 0xA9}, {0xAC, 0xAC}, {0xC4, 0xC4}, {0xEF, 0xEF}, {0xF4, 0xF4}, {0xFD, 0xFD}}},
    {0x9F,
     13,
     {{0x4E, 0x4E},
      {0x60, 0x60},
      {0x66, 0x66},
      {0xAD, 0xAD},
      {0xB1, 0xB1},
      {0xC0, 0xC0},
      {0xC8, 0xC8},
      {0xCB, 0xCB},
      {0xD8, 0xD8},
      {0xDA, 0xDA},
      {0xE6, 0xE6},
      {0xEA, 0xEA},
      {0xEF, 0xEF}}},
    {0xA0,
     15,
     {{0x54, 0x54},
      {0x57, 0x57},
      {0x5A, 0x5A},
      {0x62, 0x63},
      {0x72, 0x72},
      {0x77, 0x77},
      {0xA5, 0xA5},
      {0xAD, 0xAD},
      {0xAF, 0xAF},
      {0xD3, 0xD3},
      {0xD5, 0xD5},
      {0xDF, 0xDF},
      {0xE1, 0xE1},
      {0xE4, 0xE4}}},
    {0xA3, 63, {{0xC0, 0xFE}}},
    {0xC6, 6, {{0xCF, 0xCF}, {0xD3, 0xD3}, {0xD5, 0xD5}, {0xD7, 0xD7}, {0xDE, 0xDF}}},
    {0xC8, 43, {{0xA5, 0xCC}, {0xF2, 0xF4}}},
    {0xFA, 5, {{0x5F, 0x5F}, {0x66, 0x66}, {0xBD, 0xBD}, {0xC5, 0xC5}, {0xD5, 0xD5}}},
    {0xFB, 4, {{0x48, 0x48}, {0xB8, 0xB8}, {0xF3, 0xF3}, {0xF9, 0xF9}}},
    {0xFC, 5, {{0x4F, 0x4F}, {0x6C, 0x6C}, {0xB9, 0xB9}, {0xE2, 0xE2}, {0xF1, 0xF1}}},
    {0xFD, 4, {{0xB7, 0xB8}, {0xBB, 0xBB}, {0xF1, 0xF1}}},
    {0xFE, 4, {{0x52, 0x52}, {0x6F, 0x6F}, {0xAA, 0xAA}, {0xDD, 0xDD}}},
};

// Expands empty_rows into codes and checks the list itself on the way. The checks are EXPECT_ and
// not ASSERT_ because the fatal macros only work in functions that return void.
std::set<uint32_t> empty_cells() {
    std::set<uint32_t> cells;
    for (const EmptyRow &row : empty_rows) {
        unsigned in_row = 0;
        for (auto [first, last] : row.trails) {
            for (unsigned t = first; t <= last; ++t) {
                EXPECT_TRUE(is_trail(t)) << std::hex << row.lead << " " << t;
                // Lead and trail make the code: 0x88 and 0xAB give 0x88AB.
                cells.insert(row.lead << 8 | t);
                ++in_row;
            }
        }
        EXPECT_EQ(in_row, row.count) << "empty cells of lead " << std::hex << row.lead;
    }
    // in_row counts a cell again if two ranges overlap, but the set keeps it once, so an overlap
    // that slips past the row's count still shows up in this total.
    EXPECT_EQ(cells.size(), 404u);
    return cells;
}

std::string hex(uint32_t v) {
    char buf[16];
    // Pads to four digits and lets longer values grow: 0xA2 gives 00A2 and 0x2F9D4 gives 2F9D4.
    // The longest 32-bit value takes eight digits and the terminator, which fits the buffer.
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(v));
    return buf;
}

// The codes whose value is `value` in the forward table, in key order.
std::map<uint32_t, std::vector<uint32_t>> codes_by_value() {
    std::map<uint32_t, std::vector<uint32_t>> codes;
    for (const code_pair &p : forward_tab) {
        codes[p.value].push_back(p.key);
    }
    return codes;
}

TEST(Big5hkForwardTable, KeysAreTheGridMinusTheEmptyCells) {
    const std::set<uint32_t> empty = empty_cells();
    std::vector<uint32_t> expected;
    for (unsigned lead = 0x88; lead <= 0xFE; ++lead) {
        for (unsigned t = 0x40; t <= 0xFE; ++t) {
            uint32_t code = lead << 8 | t;
            // The inner loop also runs over 0x7F to 0xA0, which is_trail drops. Codes are appended
            // in ascending order, as set_difference needs them below.
            if (is_trail(t) && !empty.count(code)) {
                expected.push_back(code);
            }
        }
    }
    // 119 leads of 157 trails are 18683 cells, and 404 empty ones leave 18279. This checks the
    // expectation before the table is held against it.
    ASSERT_EQ(expected.size(), 18279u);
    EXPECT_EQ(forward_tab.size(), 18279u);

    for (size_t i = 1; i < forward_tab.size(); ++i) {
        // Fatal, since the set differences below are only defined for sorted input. Strict order
        // also rules out a key that occurs twice.
        ASSERT_LT(forward_tab[i - 1].key, forward_tab[i].key) << "at index " << i;
    }
    std::vector<uint32_t> keys;
    for (const code_pair &p : forward_tab) {
        keys.push_back(p.key);
    }
    std::vector<uint32_t> missing, extra;
    std::set_difference(expected.begin(), expected.end(), keys.begin(), keys.end(),
                        std::back_inserter(missing));
    std::set_difference(keys.begin(), keys.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    // The message is built only when the check fails, and then the vector has a first element, so
    // indexing it here is in range.
    EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first " << hex(missing[0]);
    EXPECT_TRUE(extra.empty()) << extra.size() << " unexpected, first " << hex(extra[0]);

    // Stated separately so a failure names the broken rule.
    std::set<unsigned> leads;
    for (uint32_t k : keys) {
        leads.insert(k >> 8);
        EXPECT_TRUE(is_trail(k & 0xFF)) << hex(k);
    }
    EXPECT_EQ(*leads.begin(), 0x88u);
    EXPECT_EQ(*leads.rbegin(), 0xFEu);
    // Lowest lead 0x88, highest 0xFE and 119 different ones together leave no gap.
    EXPECT_EQ(leads.size(), 0xFEu - 0x88u + 1) << "every lead 88-FE occurs";
    EXPECT_FALSE(lookup(forward_tab, 0x8140));
    EXPECT_FALSE(lookup(forward_tab, 0x87FE));
}

TEST(Big5hkForwardTable, ValueRangeAndPlanes) {
    size_t bmp = 0, plane2 = 0, below_0100 = 0;
    uint32_t lo = UINT32_MAX, hi = 0;
    for (const code_pair &p : forward_tab) {
        const uint32_t v = p.value;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        // Each comparison adds 0 or 1. The two plane counts cannot overlap, so if their sum equals
        // the table's size, no value lies in another plane.
        bmp += v <= 0xFFFF;
        plane2 += v >= 0x20000 && v <= 0x2FFFF;
        below_0100 += v < 0x100;
        EXPECT_FALSE(v >= 0xD800 && v <= 0xDFFF) << hex(p.key) << " maps to a surrogate";
        EXPECT_FALSE(v >= 0xFDD0 && v <= 0xFDEF) << hex(p.key) << " maps to a noncharacter";
        // The mask ignores the lowest bit and the plane, so it catches the last two code points of
        // every plane, such as 0xFFFE and 0x2FFFF. The replacement character 0xFFFD gives 0xFFFC
        // and passes.
        EXPECT_NE(v & 0xFFFE, 0xFFFEu) << hex(p.key) << " maps to a noncharacter";
    }
    EXPECT_EQ(lo, 0xA2u);
    EXPECT_EQ(hi, 0x2F9D4u);
    EXPECT_EQ(bmp, 16628u);
    EXPECT_EQ(plane2, 1651u);
    EXPECT_EQ(bmp + plane2, forward_tab.size()) << "values outside planes 0 and 2";
    // The Latin-1 counts in range_rows add up to the same number: 19 + 9 + 2 = 30. A change to one
    // has to be made in the other.
    EXPECT_EQ(below_0100, 30u);
}

TEST(Big5hkForwardTable, ReplacementCharacterCodes) {
    const auto codes = codes_by_value();
    const std::vector<uint32_t> expected = {0xA15A, 0xA1C3, 0xA1C5, 0xA1FE, 0xA240, 0xA2CC, 0xA2CE};
    // Fatal, because at() in the next line would throw if no code had this value.
    ASSERT_TRUE(codes.count(0xFFFD));
    EXPECT_EQ(codes.at(0xFFFD), expected);
}

TEST(Big5hkForwardTable, OnlyTheEightBoxDrawingValuesAreShared) {
    const std::map<uint32_t, std::vector<uint32_t>> expected = {
        {0x2550, {0xA2A4, 0xF9F9}}, {0x255E, {0xA2A5, 0xF9E9}}, {0x2561, {0xA2A7, 0xF9EB}},
        {0x256A, {0xA2A6, 0xF9EA}}, {0x256D, {0xA27E, 0xF9FA}}, {0x256E, {0xA2A1, 0xF9FB}},
        {0x256F, {0xA2A3, 0xF9FD}}, {0x2570, {0xA2A2, 0xF9FC}},
    };
    const auto codes = codes_by_value();
    std::map<uint32_t, std::vector<uint32_t>> shared;
    for (const auto &[value, keys] : codes) {
        // The replacement character is left out here because its seven codes have a test of their
        // own.
        if (keys.size() > 1 && value != 0xFFFD) {
            shared[value] = keys;
        }
    }
    EXPECT_EQ(shared, expected);
    // Follows from the size of the table: 18279 entries, less 6 for the seven codes of 0xFFFD and
    // 8 for the second code of each pair, are 18265.
    EXPECT_EQ(codes.size(), 18265u) << "distinct values";
}

TEST(Big5hkForwardTable, PrivateUseAreaCodes) {
    const std::map<uint32_t, uint32_t> expected = {
        {0x8840, 0xF303}, {0x8841, 0xF304}, {0x8842, 0xF305}, {0x8843, 0xF306}, {0x8844, 0xF307},
        {0x8846, 0xF309}, {0x8849, 0xF30C}, {0x884A, 0xF30D}, {0x884D, 0xF310}, {0x884F, 0xF312},
        {0x8850, 0xF313}, {0x8851, 0xF314}, {0x8852, 0xF315}, {0x8854, 0xF317}, {0x8855, 0xF318},
        {0x8862, 0xF325}, {0x8864, 0xF327}, {0x88A3, 0xF344}, {0x88A5, 0xF346}, {0x88A9, 0xF34A},
        {0x88AA, 0xF34B}, {0x8C43, 0xF57A}, {0x8C6D, 0xF5A4}, {0x8C74, 0xF5AB}, {0x8CB7, 0xF5CC},
        {0x8CB9, 0xF5CE}, {0x8CBB, 0xF5D0}, {0x8CC0, 0xF5D5}, {0x8CD7, 0xF5EC}, {0x8CD8, 0xF5ED},
        {0x8CDA, 0xF5EF}, {0xC879, 0xF7E5}, {0xC87E, 0xF7EA}, {0xC8A1, 0xF7EB}, {0xC8A3, 0xF7ED},
    };
    // A map silently drops a repeated key from its initializer, so a code listed twice would show
    // up here. The 35 are the 31 and 4 private-use entries of range_rows.
    ASSERT_EQ(expected.size(), 35u);
    std::map<uint32_t, uint32_t> pua;
    for (const code_pair &p : forward_tab) {
        // The second condition takes in everything from plane 15 up, so a private-use value beyond
        // the BMP would fail the comparison instead of being missed.
        if ((p.value >= 0xE000 && p.value <= 0xF8FF) || p.value >= 0xF0000) {
            pua[p.key] = p.value;
        }
    }
    EXPECT_EQ(pua, expected);
}

// block_name uses the enumerators as indexes, so a new one needs its name at the same position in
// that array, and a case in in_block.
enum class Block {
    Latin1,
    LatinExtended,
    CjkUnified,
    ExtA,
    Compat,
    PrivateUse,
    ExtB,
    CompatSupplement,
    AboveBmp,
    BoxDrawing,
    Other,
};

const char *block_name(Block b) {
    static const char *const names[] = {
        "Latin-1",     "Latin extended/IPA", "CJK Unified",  "Extension A", "Compat", "Private Use",
        "Extension B", "Compat Supplement",  "above U+FFFF", "box drawing", "other",
    };
    return names[static_cast<int>(b)];
}

// The blocks overlap: 0x20000 is in ExtB, in AboveBmp and in Other. Which one counts a value is
// decided by the order in a row's list, not here.
bool in_block(Block b, uint32_t v) {
    switch (b) {
    case Block::Latin1:
        return v >= 0x80 && v <= 0xFF;
    case Block::LatinExtended: // Latin Extended-A/-B, IPA Extensions, Latin Extended Additional
        return (v >= 0x100 && v <= 0x2AF) || (v >= 0x1E00 && v <= 0x1EFF);
    case Block::CjkUnified:
        return v >= 0x4E00 && v <= 0x9FFF;
    case Block::ExtA:
        return v >= 0x3400 && v <= 0x4DBF;
    case Block::Compat:
        return v >= 0xF900 && v <= 0xFAFF;
    case Block::PrivateUse:
        return v >= 0xE000 && v <= 0xF8FF;
    case Block::ExtB:
        return v >= 0x20000 && v <= 0x2A6DF;
    case Block::CompatSupplement:
        return v >= 0x2F800 && v <= 0x2FA1F;
    case Block::AboveBmp:
        return v > 0xFFFF;
    case Block::BoxDrawing:
        return v >= 0x2500 && v <= 0x257F;
    case Block::Other:
        return true;
    }
    // Reached only with a value that is none of the enumerators.
    return false;
}

// A key range, its number of entries, and how its values fall into blocks.
// Each value is counted in the first of the range's blocks that holds it;
// Other takes what is left.
struct RangeRow {
    // Both ends are inclusive.
    uint32_t first, last;
    size_t entries;
    std::vector<std::pair<Block, size_t>> blocks;
};

// The ranges do not overlap, and their entries add up to the table: 3655 + 408 + 5401 + 359 + 7652
// + 41 + 763 = 18279. Other comes last in each row, since it holds every value and would keep the
// blocks after it at 0. A count of 0 for it states that the named blocks hold the whole range.
const std::vector<RangeRow> range_rows = {
    {0x8840,
     0xA0FE,
     3655,
     {{Block::ExtB, 1351},
      {Block::CompatSupplement, 9},
      {Block::CjkUnified, 1779},
      {Block::ExtA, 439},
      {Block::Compat, 1},
      {Block::PrivateUse, 31},
      {Block::Latin1, 19},
      {Block::LatinExtended, 26},
      {Block::Other, 0}}},
    {0xA140, 0xA3BF, 408, {{Block::Latin1, 9}, {Block::CjkUnified, 10}, {Block::Other, 389}}},
    {0xA440, 0xC67E, 5401, {{Block::CjkUnified, 5401}, {Block::Other, 0}}},
    {0xC6A1,
     0xC8FE,
     359,
     {{Block::CjkUnified, 23},
      {Block::AboveBmp, 3},
      {Block::PrivateUse, 4},
      {Block::Latin1, 2},
      {Block::Other, 327}}},
    {0xC940, 0xF9D5, 7652, {{Block::CjkUnified, 7650}, {Block::Compat, 2}, {Block::Other, 0}}},
    {0xF9D6, 0xF9FE, 41, {{Block::CjkUnified, 7}, {Block::BoxDrawing, 33}, {Block::Other, 1}}},
    {0xFA40,
     0xFEFE,
     763,
     {{Block::CjkUnified, 403},
      {Block::ExtA, 72},
      {Block::ExtB, 286},
      {Block::CompatSupplement, 2},
      {Block::Other, 0}}},
};

TEST(Big5hkForwardTable, EntriesByKeyRangeAndBlock) {
    size_t covered = 0;
    for (const RangeRow &row : range_rows) {
        SCOPED_TRACE("key range " + hex(row.first) + "-" + hex(row.last));
        size_t listed = 0;
        for (const auto &block : row.blocks) {
            listed += block.second;
        }
        // Checks the row before the table, so that a mistyped count is not taken for a fault in
        // the data.
        ASSERT_EQ(listed, row.entries) << "the row's block counts do not add up";

        std::map<Block, size_t> counts;
        size_t entries = 0;
        for (const code_pair &p : forward_tab) {
            if (p.key < row.first || p.key > row.last) {
                continue;
            }
            ++entries;
            for (const auto &block : row.blocks) {
                if (in_block(block.first, p.value)) {
                    ++counts[block.first];
                    // Stops at the first block that holds the value, so an entry is counted once.
                    // In the range from 0xC6A1, a private-use value such as 0xF7E5 goes to
                    // PrivateUse and never reaches Other.
                    break;
                }
            }
        }
        EXPECT_EQ(entries, row.entries);
        covered += entries;
        for (const auto &[block, expected] : row.blocks) {
            // Indexing the map creates a 0 for a block that no value fell into, which is what the
            // rows expecting 0 compare with.
            EXPECT_EQ(counts[block], expected) << block_name(block);
        }
    }
    // Entries between or beyond the ranges are counted in no row, so they would leave this sum
    // short of the table's size.
    EXPECT_EQ(covered, forward_tab.size()) << "entries outside the listed key ranges";
}

TEST(Big5hkForwardTable, LatinSignsAmongTheKanaRange) {
    std::map<uint32_t, uint32_t> latin1;
    for (const code_pair &p : forward_tab) {
        // Names the two entries that range_rows only counts as Latin-1 for this range, so that
        // swapping one for another Latin-1 value does not go unnoticed.
        if (p.key >= 0xC6A1 && p.key <= 0xC8FE && in_block(Block::Latin1, p.value)) {
            latin1[p.key] = p.value;
        }
    }
    const std::map<uint32_t, uint32_t> expected = {{0xC6D8, 0xA8}, {0xC8FB, 0xF8}};
    EXPECT_EQ(latin1, expected);
}

TEST(Big5hkForwardTable, EveryCellOfF9D6ToF9FEIsPresent) {
    // All 41 codes have trails from 0xD6 to 0xFE, inside the upper trail range, so none has to be
    // skipped.
    for (uint32_t code = 0xF9D6; code <= 0xF9FE; ++code) {
        EXPECT_TRUE(lookup(forward_tab, code)) << hex(code);
    }
}

TEST(Big5hkForwardTable, TellingRows) {
    struct Row {
        uint32_t key, value;
    };
    const Row rows[] = {
        {0x8840, 0xF303}, {0x8845, 0x2010C}, {0xA140, 0x3000}, {0xA15A, 0xFFFD}, {0xA2A4, 0x2550},
        {0xA440, 0x4E00}, {0xC940, 0x4E42},  {0xF9FE, 0xFFED}, {0xFEFE, 0x79D4},
    };
    for (const Row &row : rows) {
        // Comparing optionals makes an absent key an ordinary failure, as an empty optional
        // differs from any value.
        EXPECT_EQ(lookup(forward_tab, row.key), std::optional<uint32_t>(row.value)) << hex(row.key);
    }
    EXPECT_EQ(forward_tab.front().key, 0x8840u);
    EXPECT_EQ(forward_tab.back().key, 0xFEFEu);

    const auto first_above_bmp = std::find_if(forward_tab.begin(), forward_tab.end(),
                                              [](const code_pair &p) { return p.value > 0xFFFF; });
    // Fatal, because the next line reads through the iterator.
    ASSERT_NE(first_above_bmp, forward_tab.end());
    EXPECT_EQ(first_above_bmp->key, 0x8845u);

    // First entries of their key ranges.
    auto first_from = [](uint32_t code) {
        // The result is read without a check for the end, so the code passed in must not be above
        // the last key, 0xFEFE.
        return std::lower_bound(forward_tab.begin(), forward_tab.end(), code,
                                [](const code_pair &p, uint32_t k) { return p.key < k; })
            ->key;
    };
    // Each argument lies in a gap before the expected key. 0xA3C0, for example, starts the 63
    // empty cells that close lead 0xA3, so the next entry is the first of lead 0xA4.
    EXPECT_EQ(first_from(0xA100), 0xA140u);
    EXPECT_EQ(first_from(0xA3C0), 0xA440u);
    EXPECT_EQ(first_from(0xC67F), 0xC6A1u);
    EXPECT_EQ(first_from(0xC900), 0xC940u);
}

TEST(Big5hkReverseTable, OneEntryPerDistinctValueExceptReplacement) {
    // One less than the 18265 distinct values of the forward table, as 0xFFFD has no way back.
    ASSERT_EQ(reverse_tab.size(), 18264u);
    for (size_t i = 1; i < reverse_tab.size(); ++i) {
        ASSERT_LT(reverse_tab[i - 1].key, reverse_tab[i].key) << "at index " << i;
    }
    std::vector<uint32_t> expected_keys;
    // The map runs through its values in ascending order, so expected_keys comes out sorted like
    // the reverse table and the two can be compared element by element.
    for (const auto &[value, codes] : codes_by_value()) {
        if (value != 0xFFFD) {
            expected_keys.push_back(value);
        }
    }
    std::vector<uint32_t> keys;
    for (const code_pair &p : reverse_tab) {
        keys.push_back(p.key);
    }
    EXPECT_TRUE(keys == expected_keys) << "reverse keys differ from the forward values";
    EXPECT_FALSE(lookup(reverse_tab, 0xFFFD));

    for (const code_pair &p : reverse_tab) {
        // Going back and then forward must return to the same value. The other direction does not
        // hold for every code: 0xA2A4 maps to 0x2550, whose reverse entry is 0xF9F9.
        EXPECT_EQ(lookup(forward_tab, p.value), std::optional<uint32_t>(p.key))
            << "U+" << hex(p.key) << " -> " << hex(p.value);
    }
}

// Both codes of a shared value are BIG5-HKSCS; the F9 code is the one that
// other converters write, so text that uses it comes back as itself.
TEST(Big5hkReverseTable, SharedValuesKeepTheirCodeOfLeadF9) {
    const std::pair<uint32_t, uint32_t> rows[] = {
        {0x2550, 0xF9F9}, {0x255E, 0xF9E9}, {0x2561, 0xF9EB}, {0x256A, 0xF9EA},
        {0x256D, 0xF9FA}, {0x256E, 0xF9FB}, {0x256F, 0xF9FD}, {0x2570, 0xF9FC},
    };
    for (auto [value, code] : rows) {
        EXPECT_EQ(lookup(reverse_tab, value), std::optional<uint32_t>(code)) << "U+" << hex(value);
    }
    // A value with a single code, for contrast: it simply goes back to that code, which is not of
    // lead 0xF9.
    EXPECT_EQ(lookup(reverse_tab, 0x4E00), std::optional<uint32_t>(0xA440));
}

} // namespace
