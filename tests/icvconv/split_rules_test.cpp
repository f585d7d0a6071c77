// Where icvconv -j and the Python cluster cut an input, by the codeset
// registry's rows: a cut at every offset the rule allows converts, piece by
// piece with fresh converters, to what the whole converts to; and the pair
// that converts the pieces after a byte-order mark reads on as the mark
// says.
#include "framework/icv.h"
#include "tools/split_rules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t CALL_FAILED = static_cast<size_t>(-1);

struct pair_names {
    std::string from;
    std::string to;
};

void collect(const char *from, const char *to, void *arg) {
    static_cast<std::vector<pair_names> *>(arg)->push_back({from, to});
}

// The output of a fresh converter for the input, flushed, and whether it
// took all of it; illegal input is substituted, so that it is converted
// too.
std::string converted(const pair_names &pair, std::string input) {
    icv_t cd = icv_open_attr(pair.to.c_str(), pair.from.c_str(), ICV_FLAG_ILLEGAL_SUBST);
    EXPECT_NE(cd, ICV_INVALID) << icv_error_message();
    std::string output(input.size() * 8 + 64, '\0');
    char *in = input.data();
    char *out = output.data();
    size_t in_left = input.size();
    size_t out_left = output.size();
    const size_t result = icv_conv(cd, &in, &in_left, &out, &out_left);
    icv_conv(cd, nullptr, nullptr, &out, &out_left);
    icv_close(cd);
    output.resize(output.size() - out_left);
    return result == CALL_FAILED ? "(failed) " + output : output;
}

// Letters, a letter with its combining mark, Han, a character beyond the
// first plane, U+FEFF and line ends.
const std::vector<uint32_t> SAMPLE = {'A',     0xCA, 0x304, 'b',   ' ',    0x4E00, 0x4E8C, '\n',
                                      0x20000, ' ',  0xEA,  0x30C, 0xFEFF, 'z',    '\n'};

void append_unit(const icv_codeset &info, uint32_t value, std::string *out) {
    for (size_t i = 0; i < info.unit_bytes; ++i) {
        const size_t shift = 8 * (info.big_endian ? info.unit_bytes - 1 - i : i);
        out->push_back(static_cast<char>(value >> shift & 0xFF));
    }
}

// The sample in a Unicode form with units of two or four bytes.
std::string in_units(const icv_codeset &info) {
    std::string text;
    for (const uint32_t c : SAMPLE) {
        if (info.unit_bytes == 2 && c >= 0x10000) {
            append_unit(info, 0xD800 + ((c - 0x10000) >> 10), &text);
            append_unit(info, 0xDC00 + ((c - 0x10000) & 0x3FF), &text);
        } else {
            append_unit(info, c, &text);
        }
    }
    return text;
}

std::string in_utf8() {
    std::string text;
    for (const uint32_t c : SAMPLE) {
        if (c < 0x80) {
            text += static_cast<char>(c);
            continue;
        }
        const int extra = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
        text += static_cast<char>((0xF00 >> extra) | (c >> (6 * extra)));
        for (int i = extra - 1; i >= 0; --i)
            text += static_cast<char>(0x80 | (c >> (6 * i) & 0x3F));
    }
    return text;
}

// The sample twice in the source's codeset, with its own byte-order mark
// and illegal bytes where it has them.
std::string sample_in(const std::string &codeset) {
    icv_codeset info;
    EXPECT_EQ(icv_codeset_info(codeset.c_str(), &info), 0);
    if (codeset == "UTF-8")
        return "\xEF\xBB\xBF" + in_utf8() + "\xE4\xB8\n\x80" + in_utf8();
    if (codeset == "BIG5-HKSCS2004") {
        const std::string text = converted({"UTF-8", codeset}, in_utf8());
        return text + "\xA4\n\x81" + text;
    }
    return in_units(info) + in_units(info);
}

TEST(SplitRules, EveryAllowedCutConvertsAsTheWhole) {
    unsetenv(ICV_MODULE_PATH_ENV);
    std::vector<pair_names> pairs;
    ASSERT_EQ(icv_list_pairs(collect, &pairs), 0);
    size_t cuts = 0;
    for (const pair_names &pair : pairs) {
        SCOPED_TRACE(pair.from + " -> " + pair.to);
        const std::optional<split_rule> rule = split_rule_for(pair.from, pair.to, 0);
        if (!rule)
            continue;
        const std::string input = sample_in(pair.from);
        const std::string whole = converted(pair, input);
        const auto *bytes = reinterpret_cast<const unsigned char *>(input.data());
        for (size_t at = rule->unit; at < input.size(); at += rule->unit) {
            const std::optional<size_t> point =
                first_split_point(*rule, bytes + at - rule->unit, input.size() - at + rule->unit);
            if (point != rule->unit)
                continue;
            ++cuts;
            EXPECT_EQ(converted(pair, input.substr(0, at)) + converted(pair, input.substr(at)),
                      whole)
                << "cut at " << at;
        }
    }
    EXPECT_GT(cuts, 10U);
}

TEST(SplitRules, PiecesAfterAMarkAreConvertedByTheFormThatReadsOn) {
    struct row {
        const char *from;
        const char *to;
        std::string start;
        std::optional<std::string> later_from;
        std::optional<std::string> later_to;
    };
    const row rows[] = {
        {"UTF-16", "BIG5-HKSCS2004",
         "\xFE\xFF\x00"
         "A",
         "UTF-16BE", "BIG5-HKSCS2004"},
        {"UTF-16", "BIG5-HKSCS2004",
         "\xFF\xFE"
         "A\x00",
         "UTF-16LE", "BIG5-HKSCS2004"},
        {"UTF-16", "BIG5-HKSCS2004", "A\x00", "UTF-16LE", "BIG5-HKSCS2004"},
        {"UTF-32", "BIG5-HKSCS2004", std::string("\x00\x00\xFE\xFF", 4), "UTF-32BE",
         "BIG5-HKSCS2004"},
        // UCS-4LE skips U+FEFF wherever it stands: it does not read on as
        // UTF-32 does.
        {"UTF-32", "BIG5-HKSCS2004", std::string("\xFF\xFE\x00\x00", 4), std::nullopt,
         std::nullopt},
        {"BIG5-HKSCS2004", "UTF-16", "A", "BIG5-HKSCS2004", "UTF-16LE"},
        {"BIG5-HKSCS2004", "UTF-32", "A", "BIG5-HKSCS2004", "UCS-4LE"},
        {"UTF-8", "BIG5-HKSCS2004", "\xEF\xBB\xBF", "UTF-8", "BIG5-HKSCS2004"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.from) + " -> " + r.to + " starting " + r.start);
        const auto later = pair_past_start(
            r.from, r.to, reinterpret_cast<const unsigned char *>(r.start.data()), r.start.size());
        ASSERT_EQ(later.has_value(), r.later_from.has_value());
        if (!later)
            continue;
        EXPECT_EQ(later->from, *r.later_from);
        EXPECT_EQ(later->to, *r.later_to);
        EXPECT_TRUE(split_rule_for(later->from, later->to, 0).has_value());
    }
    EXPECT_FALSE(split_rule_for("UTF-16", "BIG5-HKSCS2004", 0));
    EXPECT_FALSE(split_rule_for("BIG5-HKSCS2004", "UTF-32", 0));
}

// U+20000 is D840 DC00: no cut between the two, one after them.
TEST(SplitRules, UTF16IsNotCutBetweenTheHalvesOfASurrogatePair) {
    const std::string le("A\x00\x40\xD8\x00\xDC"
                         "B\x00",
                         8);
    const std::string be("\x00"
                         "A\xD8\x40\xDC\x00\x00"
                         "B",
                         8);
    for (const auto &[codeset, text] : {std::pair{"UTF-16LE", le}, std::pair{"UTF-16BE", be}}) {
        SCOPED_TRACE(codeset);
        const std::optional<split_rule> rule = split_rule_for(codeset, "BIG5-HKSCS2004", 0);
        ASSERT_TRUE(rule);
        const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
        EXPECT_EQ(first_split_point(*rule, bytes, text.size()), 2U);
        EXPECT_EQ(first_split_point(*rule, bytes + 2, text.size() - 2), std::nullopt);
        const std::optional<split_rule> into_utf8 = split_rule_for(codeset, "UTF-8", 0);
        ASSERT_TRUE(into_utf8);
        EXPECT_EQ(first_split_point(*into_utf8, bytes + 2, text.size() - 2), 4U);
    }
}

} // namespace
