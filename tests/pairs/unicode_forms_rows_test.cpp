// The modules between BIG5-HKSCS:2004 and the UTF-16 and UTF-32 forms on
// named rows, each run one-shot, split at every index and with the output
// room one byte short, exact and one more: surrogate pairs both ways, lone
// and reversed surrogates under every policy, input cut inside a unit or a
// pair, and the byte-order marks of UTF-16 and UTF-32.
#include "generic_iconv/generic_iconv.h"
#include "icv_pair_list.h"
#include "tests/support/conversion_rows.h"
#include "tests/support/unicode_forms.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using icv_test::conversion_row;
using icv_test::module;
using icv_test::unicode_form;

// A form's two modules, as the build lists them, and what their calls keep.
struct form_modules {
    const char *test_name;
    // A reference to one of the form objects in icv_test, so copies of this struct, such as the
    // ones the test framework keeps as parameters, all read the same object, which must outlive
    // them.
    const unicode_form &form;
    icv_test::rules_for_flags into_big5hk_rules;
    icv_test::rules_for_flags from_big5hk_rules;
    // The pair is looked up when a test asks for the path, not when FORMS is initialised, so a
    // missing module fails the test that needs it instead of ending the program before main.
    const char *into_big5hk_path() const { return path_of(form.name, "BIG5-HKSCS2004"); }
    const char *from_big5hk_path() const { return path_of("BIG5-HKSCS2004", form.name); }

  private:
    static const char *path_of(const char *from, const char *to) {
        const icv_built_pair *pair = icv_find_pair(from, to);
        // Throwing keeps the null pointer from being dereferenced below and puts the missing
        // pair's name in the test failure.
        if (pair == nullptr)
            throw std::runtime_error(std::string("the build has no module ") + from + "%" + to);
        return pair->module;
    }
};

// The two rule members have the same type, so swapping them in a row would still compile: the
// rules for reading the form come first, those for writing it second. The marked forms have rules
// of their own in both directions.
const form_modules FORMS[] = {
    {"Utf16le", icv_test::UTF16LE, icv_test::ucs4le_big5hk_rules, icv_test::big5hk_utf16_rules},
    {"Utf16be", icv_test::UTF16BE, icv_test::ucs4le_big5hk_rules, icv_test::big5hk_utf16_rules},
    {"Utf16", icv_test::UTF16, icv_test::marked_unicode_big5hk_rules,
     icv_test::big5hk_utf16_marked_rules},
    {"Utf32be", icv_test::UTF32BE, icv_test::ucs4le_big5hk_rules, icv_test::big5hk_utf32_rules},
    {"Utf32", icv_test::UTF32, icv_test::marked_unicode_big5hk_rules,
     icv_test::big5hk_utf32_marked_rules},
};

// The test framework finds this by argument-dependent lookup, so it must stay in the namespace of
// form_modules.
void PrintTo(const form_modules &f, std::ostream *os) {
    *os << f.form.name;
}

// How an input in the form may begin: in its own byte order; for UTF-16 and
// UTF-32 also after a mark in either order, which sets the order of the rest.
struct opening {
    const char *name;
    // The encoded bytes to put before the text, empty when there is no mark. Expected stop offsets
    // have to count them.
    std::string mark;
    bool little_endian;
};

std::vector<opening> openings_of(const unicode_form &form) {
    if (!form.marked)
        return {{"in its own byte order", "", form.little_endian}};
    // Without a mark the text is little-endian. U+FEFF takes a whole unit, so the mark is FF FE or
    // FE FF in UTF-16, but FF FE 00 00 or 00 00 FE FF in UTF-32.
    return {{"without a mark", "", true},
            {"after the mark FF FE", icv_test::units_in(form, {0xFEFF}, true), true},
            {"after the mark FE FF", icv_test::units_in(form, {0xFEFF}, false), false}};
}

// "IL--XX" (or another prefix) for each byte.
std::string spelled(const std::string &prefix, const std::string &bytes) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    // The byte has to be unsigned: a negative char shifted right would index before the start of
    // DIGITS. With the prefix NI--, the bytes 3D D8 become NI--3DNI--D8.
    for (const unsigned char b : bytes)
        text += prefix + DIGITS[b >> 4] + DIGITS[b & 0xF];
    return text;
}

// Widens one char to one code point, so it holds for ASCII only: where char is signed, a byte from
// 80 up would turn into a huge value.
std::vector<uint32_t> ascii_code_points(const std::string &ascii) {
    return {ascii.begin(), ascii.end()};
}

// Runs each test once per entry of FORMS. The two helpers pair a row with the rules of its
// direction; the module is passed in, because each test opens the one it needs and reuses it for
// all its rows.
class UnicodeFormRows : public ::testing::TestWithParam<form_modules> {
  protected:
    const unicode_form &form() const { return GetParam().form; }
    void expect_into_big5hk(const module &m, const conversion_row &row) const {
        icv_test::expect_row(m, row, GetParam().into_big5hk_rules);
    }
    void expect_from_big5hk(const module &m, const conversion_row &row) const {
        icv_test::expect_row(m, row, GetParam().from_big5hk_rules);
    }
};

INSTANTIATE_TEST_SUITE_P(Forms, UnicodeFormRows, ::testing::ValuesIn(FORMS),
                         [](const ::testing::TestParamInfo<form_modules> &info) {
                             // The framework takes only letters, digits and underscores here and
                             // needs the names to be unique, hence a test_name apart from the
                             // form's name.
                             return std::string(info.param.test_name);
                         });

TEST_P(UnicodeFormRows, TextIntoBig5hkscs) {
    struct text_row {
        const char *name;
        std::vector<uint32_t> code_points;
        uint32_t flags;
        std::string output;
    };
    // The leading 'A' in the U+FEFF row matters, since as the first character it would be taken
    // for a mark in the marked forms. The NUL row gives its length, as a plain literal would end
    // at the NUL.
    const text_row rows[] = {
        {"ASCII, a Chinese character and a plane-2 character as a surrogate pair",
         {'A', 0x4E00, 0x2010C},
         0,
         "A\xA4\x40\x88\x45"},
        {"two plane-2 characters in a row", {0x2010C, 0x27D54}, 0, "\x88\x45\x8F\xEE"},
        {"a letter and its mark, read as the one code", {0xCA, 0x304, 'x'}, 0, "\x88\x62x"},
        {"U+FEFF after the first character is a character without a code", {'A', 0xFEFF}, 0, "A?"},
        {"a noncharacter is a character without a code, dropped",
         {'A', 0xFFFE, 'B'},
         FLAG_NON_ID_DROP,
         "AB"},
        {"NUL is a character", {'A', 0, 'B'}, 0, std::string("A\0B", 3)},
    };
    const module m(GetParam().into_big5hk_path());
    for (const opening &o : openings_of(form())) {
        SCOPED_TRACE(o.name);
        for (const text_row &r : rows) {
            // Two steps: units_of turns code points into code units, so that U+2010C becomes D840
            // DD0C in UTF-16 and stays one unit in UTF-32, then units_in lays the units out in the
            // opening's byte order.
            const std::string input =
                o.mark + icv_test::units_in(form(), icv_test::units_of(form(), r.code_points),
                                            o.little_endian);
            expect_into_big5hk(m, {r.name, input, r.flags, r.output, input.size()});
        }
        // Built inside the loop because the expected text spells the input's own bytes and so
        // depends on form and order. U+1F600 is D83D DE00 in UTF-16, which in little-endian order
        // gives NI--3DNI--D8NI--00NI--DE. The mark is consumed but not spelled out.
        const std::string emoji =
            icv_test::units_in(form(), icv_test::units_of(form(), {0x1F600}), o.little_endian);
        expect_into_big5hk(m, {"a plane-1 character without a code, spelled out byte by byte",
                               o.mark + emoji, FLAG_NON_ID_TO_HEX, spelled("NI--", emoji),
                               o.mark.size() + emoji.size()});
    }
}

// Illegal code units between ASCII letters, under each policy: stopped,
// substituted, dropped and spelled out. The units after a broken one are
// read afresh.
TEST_P(UnicodeFormRows, IllegalUnitsIntoBig5hkscs) {
    // Holds raw code units rather than code points, so that a case can contain surrogates that
    // form no pair.
    struct piece {
        std::vector<uint32_t> units;
        bool illegal;
        std::string big5hk; // what a legal piece converts to
    };
    struct illegal_case {
        const char *name;
        std::vector<piece> pieces;
    };
    const piece a{{'A'}, false, "A"};
    const piece b{{'B'}, false, "B"};
    // The piece after a broken unit shows that nothing legal is swallowed with it: after DBFF, the
    // pair D840 DD0C must still convert as one character.
    const std::vector<illegal_case> utf16_cases = {
        {"a lone high surrogate", {a, {{0xD800}, true, ""}, b}},
        {"a lone low surrogate", {a, {{0xDC00}, true, ""}, b}},
        {"a reversed pair: two lone surrogates",
         {a, {{0xDC00}, true, ""}, {{0xD800}, true, ""}, b}},
        {"a high surrogate before a pair",
         {a, {{0xDBFF}, true, ""}, {{0xD840, 0xDD0C}, false, "\x88\x45"}}},
        {"a lone high surrogate at the end of a string of pairs",
         {{{0xD840, 0xDD0C}, false, "\x88\x45"}, {{0xD840}, true, ""}, b}},
    };
    // The values sit at the edges of what is illegal: the first and last surrogate, the first
    // value past U+10FFFF and the largest unit. FFFE0000 is what the four bytes of U+FEFF give
    // when read in the wrong order.
    const std::vector<illegal_case> utf32_cases = {
        {"a surrogate", {a, {{0xD800}, true, ""}, b}},
        {"a low surrogate", {a, {{0xDFFF}, true, ""}, b}},
        {"above U+10FFFF", {a, {{0x110000}, true, ""}, b}},
        {"the largest unit", {a, {{0xFFFFFFFF}, true, ""}, b}},
        {"a byte-order mark in the other order", {a, {{0xFFFE0000}, true, ""}, b}},
    };
    struct policy {
        const char *name;
        uint32_t flags;
    };
    const policy policies[] = {{"stopped", 0},
                               {"substituted", FLAG_ILLEGAL_SUBST},
                               {"dropped", FLAG_ILLEGAL_DROP},
                               {"spelled out", FLAG_ILLEGAL_TO_HEX}};
    const module m(GetParam().into_big5hk_path());
    for (const opening &o : openings_of(form())) {
        SCOPED_TRACE(o.name);
        for (const illegal_case &c : form().unit_bytes == 2 ? utf16_cases : utf32_cases) {
            SCOPED_TRACE(c.name);
            for (const policy &p : policies) {
                std::string input = o.mark;
                std::string output;
                // SIZE_MAX means that no stop has been met yet. It can't be zero, which is a
                // possible offset: the start of the input.
                size_t stop = SIZE_MAX;
                for (const piece &pc : c.pieces) {
                    const std::string bytes = icv_test::units_in(form(), pc.units, o.little_endian);
                    // Only the first illegal piece sets the stop. For the reversed pair in
                    // unmarked UTF-16LE, DC00 sets it to 2 and D800 must not move it to 4.
                    if (pc.illegal && p.flags == 0 && stop == SIZE_MAX)
                        stop = input.size();
                    if (stop == SIZE_MAX) {
                        output += !pc.illegal                      ? pc.big5hk
                                  : p.flags == FLAG_ILLEGAL_SUBST  ? "?"
                                  : p.flags == FLAG_ILLEGAL_TO_HEX ? spelled("IL--", bytes)
                                                                   : "";
                    }
                    // The input keeps growing after the stop, so the module is given legal text
                    // beyond the illegal unit and must leave it unread.
                    input += bytes;
                }
                const bool stopped = stop != SIZE_MAX;
                expect_into_big5hk(m, {p.name, input, p.flags, output,
                                       stopped ? stop : input.size(), stopped ? EILSEQ : 0});
            }
        }
    }
}

TEST_P(UnicodeFormRows, InputCutOffIntoBig5hkscs) {
    const module m(GetParam().into_big5hk_path());
    for (const opening &o : openings_of(form())) {
        SCOPED_TRACE(o.name);
        const std::string a = o.mark + icv_test::units_in(form(), {'A'}, o.little_endian);
        const std::string unit = icv_test::units_in(form(), {0x4E00}, o.little_endian);
        // Tries each incomplete length: 1 byte for UTF-16, 1 to 3 bytes for UTF-32.
        for (size_t cut = 1; cut < form().unit_bytes; ++cut) {
            const std::string input = a + unit.substr(0, cut);
            // More bytes could still complete the unit, so the call stops before it with EINVAL
            // and the offset stays at the end of 'A'.
            expect_into_big5hk(m, {"inside a unit", input, 0, "A", a.size(), EINVAL});
            // The last field marks the row as a string conversion. No more input can follow there,
            // so the fragment counts as illegal: one question mark replaces it, whatever its
            // length, and the input is used up.
            expect_into_big5hk(m, {"inside a unit of a string, substituted", input,
                                   FLAG_ILLEGAL_SUBST, "A?", input.size(), 0, true});
        }
        if (form().unit_bytes != 2)
            continue;
        const std::string pair = icv_test::units_in(form(), {0xD840, 0xDD0C}, o.little_endian);
        // Two bytes are a whole high surrogate with nothing after it, three add half of the low
        // one. Neither is illegal yet, so even a policy for illegal input leaves EINVAL in place.
        for (const size_t cut : {2, 3}) {
            const std::string input = a + pair.substr(0, cut);
            expect_into_big5hk(m, {"inside a pair", input, 0, "A", a.size(), EINVAL});
            expect_into_big5hk(m, {"inside a pair, under a policy for illegal input", input,
                                   FLAG_ILLEGAL_TO_HEX, "A", a.size(), EINVAL});
            expect_into_big5hk(m, {"inside a pair of a string, substituted", input,
                                   FLAG_ILLEGAL_SUBST, "A?", input.size(), 0, true});
        }
    }
}

// U+FEFF as the first character: the byte-order mark of UTF-16 and UTF-32,
// which stands for no character and sets the order of the rest; elsewhere a
// character like any other.
TEST_P(UnicodeFormRows, ByteOrderMarksIntoBig5hkscs) {
    const module m(GetParam().into_big5hk_path());
    const std::string feff_a = icv_test::units_in(form(), {0xFEFF, 'A'});
    const std::string mark = icv_test::units_in(form(), {0xFEFF});
    // In these forms U+FEFF is never a mark, so it becomes a question mark like other characters
    // without a code, and the mark rows below don't apply.
    if (!form().marked) {
        expect_into_big5hk(m, {"U+FEFF first is a character", feff_a, 0, "?A", feff_a.size()});
        return;
    }
    const std::string mark_be = icv_test::units_in(form(), {0xFEFF}, false);
    const std::string a_be = icv_test::units_in(form(), {'A'}, false);
    // Only the first U+FEFF is taken as the mark, and offsets count it: two big-endian marks and
    // 'A' end at 6 bytes in UTF-16 and 12 in UTF-32. In the hex row, IL--41 is restored to 'A' and
    // the B follows, 7 units after the mark.
    const conversion_row rows[] = {
        {"the mark alone writes nothing", mark, 0, "", mark.size()},
        {"the mark, then a character", feff_a, 0, "A", feff_a.size()},
        {"a second mark is U+FEFF, which has no code", mark + feff_a, 0, "?A",
         mark.size() + feff_a.size()},
        {"a big-endian mark, then a big-endian U+FEFF", mark_be + mark_be + a_be, 0, "?A",
         2 * mark_be.size() + a_be.size()},
        {"without a mark the order is little-endian", icv_test::units_in(form(), {0x4E00}, true), 0,
         "\xA4\x40", form().unit_bytes},
        {"a mark cut off", mark.substr(0, 1), 0, "", 0, EINVAL},
        {"the mark before a hex sequence that is restored",
         mark + icv_test::units_in(form(), ascii_code_points("IL--41B")), FLAG_ILLEGAL_FROM_HEX,
         "AB", mark.size() + 7 * form().unit_bytes},
    };
    for (const conversion_row &row : rows)
        expect_into_big5hk(m, row);
}

TEST_P(UnicodeFormRows, FromBig5hkscs) {
    struct text_row {
        const char *name;
        std::string input;
        uint32_t flags;
        std::vector<uint32_t> code_points; // of the output
        // The offset in the Big5 input where the conversion ends, in bytes, while code_points
        // describes the output.
        size_t stop;
        int error = 0;
    };
    // The code 88 62 reads as the single U+F325, although the other direction also writes it for
    // U+00CA U+0304, so the two directions don't mirror each other here. The literal for byte 80
    // is split before its A because A is a hex digit and would be read as part of the escape.
    const text_row rows[] = {
        {"ASCII, a Chinese character and a plane-2 character as a surrogate pair",
         "A\xA4\x40\x88\x45",
         0,
         {'A', 0x4E00, 0x2010C},
         5},
        {"two plane-2 characters in a row", "\x88\x45\x8F\xEE", 0, {0x2010C, 0x27D54}, 4},
        {"a Private Use code", "\x88\x62", 0, {0xF325}, 2},
        {"an illegal byte first, spelled out in ASCII",
         "\x80"
         "A",
         FLAG_ILLEGAL_TO_HEX, ascii_code_points("IL--80A"), 2},
        {"a broken lead keeps the line feed after it", "A\xA4\nB", FLAG_ILLEGAL_SUBST,
         ascii_code_points("A?\nB"), 4},
        {"a lead cut off by the end of the input", "A\xA4", 0, {'A'}, 1, EINVAL},
    };
    const module m(GetParam().from_big5hk_path());
    for (const text_row &r : rows) {
        // Each of these rows writes at least one character, so a marked form's output has to begin
        // with its mark.
        const std::string output =
            icv_test::mark_of(form()) + icv_test::encoded_in(form(), r.code_points);
        expect_from_big5hk(m, {r.name, r.input, r.flags, output, r.stop, r.error});
    }
    // The mark comes with the first character written, not with opening the handle or making a
    // call. Empty input and a stop at the first byte therefore leave the output empty, while the
    // spelled-out byte below does bring the mark.
    expect_from_big5hk(m, {"nothing converted writes no mark", "", 0, "", 0});
    expect_from_big5hk(m, {"an illegal byte first writes no mark", "\x80", 0, "", 0, EILSEQ});
    expect_from_big5hk(
        m,
        {"an illegal byte alone, spelled out after the mark", "\x80", FLAG_ILLEGAL_TO_HEX,
         icv_test::mark_of(form()) + icv_test::encoded_in(form(), ascii_code_points("IL--80")), 1});
}

// A reset puts UTF-16 and UTF-32 back to their start, as the C library's
// iconv does on writing: the next output begins with a mark again, and the
// next input's byte order is taken afresh (where the C library keeps the
// order it read).
TEST(MarkedUnicodeForms, AResetStartsAfresh) {
    for (const form_modules &f : FORMS) {
        // FORMS mixes marked and unmarked forms, so the loop skips the unmarked ones and goes on.
        if (!f.form.marked)
            continue;
        SCOPED_TRACE(f.form.name);
        const module from_big5hk(f.from_big5hk_path());
        // One handle serves all four calls below, because whether the mark has been written is
        // state kept in the handle: the first call writes it, the second doesn't, and after the
        // flush, which writes nothing itself, it appears again.
        icv_test::handle writer(from_big5hk, 0);
        const std::string a = icv_test::units_in(f.form, {'A'});
        const std::string marked_a = icv_test::mark_of(f.form) + a;
        EXPECT_EQ(icv_test::convert(from_big5hk, writer.get(), "A", 64).output, marked_a);
        EXPECT_EQ(icv_test::convert(from_big5hk, writer.get(), "A", 64).output, a);
        EXPECT_EQ(icv_test::flush(from_big5hk, writer.get(), 64).output, "");
        EXPECT_EQ(icv_test::convert(from_big5hk, writer.get(), "A", 64).output, marked_a);

        const module into_big5hk(f.into_big5hk_path());
        icv_test::handle reader(into_big5hk, 0);
        const std::string big_endian = icv_test::units_in(f.form, {0xFEFF, 0x4E00}, false);
        EXPECT_EQ(icv_test::convert(into_big5hk, reader.get(), big_endian, 64).output, "\xA4\x40");
        EXPECT_EQ(icv_test::flush(into_big5hk, reader.get(), 64).output, "");
        // No mark here, so the result shows which order the reader uses. In UTF-16 the bytes are
        // 00 4E; had the big-endian order outlived the reset, they would read as U+004E and give N
        // instead of A4 40.
        const std::string little_endian = icv_test::units_in(f.form, {0x4E00}, true);
        EXPECT_EQ(icv_test::convert(into_big5hk, reader.get(), little_endian, 64).output,
                  "\xA4\x40");
    }
}

} // namespace
