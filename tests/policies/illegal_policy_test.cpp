// What the module writes in place of illegal BIG5-HKSCS:2004 input under each
// behaviour flag: malformed bytes (80, a lead with a bad trail), a
// well-formed code without a UCS-4 value (81 40), and, in string mode, a lead
// byte cut off by the end of the input.
#include "tests/policies/big5hk_module.h"
#include "tests/support/scripted_calls.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using icv_test::script;
using icv_test::ucs4le;

// Used where the order among these flags matters: with all three set, drop wins.
constexpr uint32_t ALL_ILLEGAL_FLAGS = FLAG_ILLEGAL_DROP | FLAG_ILLEGAL_SUBST | FLAG_ILLEGAL_TO_HEX;
// These concern characters that have a value but no exact counterpart in the output, so illegal
// input must behave as if none were set.
constexpr uint32_t ALL_NON_ID_FLAGS = FLAG_NON_ID_DROP | FLAG_NON_ID_TO_HEX | FLAG_NON_ID_TRANSLIT;
// Every bit that has no meaning of its own.
constexpr uint32_t UNUSED_FLAG_BITS = 0xFFFF80FC;

// Four bytes; the pair 81 40 is well formed, so both of its bytes are replaced or dropped
// together.
const std::string UNMAPPED = "A\x81\x40"
                             "B";
// Three bytes; 80 is illegal by itself and takes no following byte with it.
const std::string NEVER_FIRST = "A\x80"
                                "B";
// 0A cannot be a trail byte, so only 81 is illegal and the line feed must survive as a character.
const std::string LINE_FEED_AFTER_LEAD = "A\x81\x0A"
                                         "B";
// Nothing follows the lead, so this is incomplete rather than malformed: EINVAL, not EILSEQ, when
// the call stops.
const std::string LEAD_AT_END = "A\xA4";

// One call with ample room: the output as ASCII text, each character four
// bytes of UCS-4LE.
script row(const char *name, const std::string &input, uint32_t flags, std::string_view text,
           size_t consumed, int error = 0, bool string_mode = false) {
    // The text is widened here, so "A?B" stands for 12 bytes. A string_view carries its own
    // length, which lets a row expect a NUL inside the text.
    return {name,
            flags,
            {{.input = input, .output = ucs4le(text), .error = error, .consumed = consumed}},
            string_mode};
}

script string_mode_row(const char *name, uint32_t flags, std::string_view text, size_t consumed,
                       int error = 0) {
    // The input is fixed, so consumed is 1 when the call stops before the lead and 2 when a flag
    // disposes of it.
    return row(name, LEAD_AT_END, flags, text, consumed, error, true);
}

// Each call checked under the rules of the script's flags; a script of one
// call with ample room also runs every way a caller may feed its input.
void run_checked(const icv_test::module &m, const std::vector<script> &scripts) {
    icv_test::run_scripts(m, scripts, icv_test::big5hk_ucs4le_rules);
}

// Consumed shows how far an illegal sequence reaches. A lead takes the next byte with it if the
// pair is well formed or that byte is 80 or above; a bad trail below 80 is left to be read again.
// So in A 81 81 40 B the two 81 bytes are dropped together, and 40 is then read as "@".
TEST(IllegalPolicy, EveryFlagOnEveryKindOfIllegalInput) {
    // The explicit length 4 keeps the NUL and the B after it in the input; without it the literal
    // would end at the NUL. In string mode that NUL ends the conversion after 2 bytes. A lead at
    // the end is disposed of by a flag only in string mode, where no more input can follow.
    // Otherwise it stays unconsumed with EINVAL whatever the flag, so that the caller can join it
    // to its next block.
    run_checked(
        big5hk_module(),
        {
            row("unmapped code, no flag: stops before it", UNMAPPED, 0, "A", 1, EILSEQ),
            row("unmapped code, drop", UNMAPPED, FLAG_ILLEGAL_DROP, "AB", 4),
            row("unmapped code, substitute", UNMAPPED, FLAG_ILLEGAL_SUBST, "A?B", 4),
            row("unmapped code, hex", UNMAPPED, FLAG_ILLEGAL_TO_HEX, "AIL--81IL--40B", 4),
            row("byte 80, no flag", NEVER_FIRST, 0, "A", 1, EILSEQ),
            row("byte 80, drop", NEVER_FIRST, FLAG_ILLEGAL_DROP, "AB", 3),
            row("byte 80, substitute", NEVER_FIRST, FLAG_ILLEGAL_SUBST, "A?B", 3),
            row("byte 80, hex", NEVER_FIRST, FLAG_ILLEGAL_TO_HEX, "AIL--80B", 3),
            row("byte FF, hex", "A\xFF", FLAG_ILLEGAL_TO_HEX, "AIL--FF", 2),
            row("lead and line feed, no flag", LINE_FEED_AFTER_LEAD, 0, "A", 1, EILSEQ),
            row("lead and line feed, drop: only the lead goes", LINE_FEED_AFTER_LEAD,
                FLAG_ILLEGAL_DROP, "A\nB", 4),
            row("lead and line feed, substitute: the line feed stays", LINE_FEED_AFTER_LEAD,
                FLAG_ILLEGAL_SUBST, "A?\nB", 4),
            row("lead and line feed, hex: only the lead is spelled out", LINE_FEED_AFTER_LEAD,
                FLAG_ILLEGAL_TO_HEX, "AIL--81\nB", 4),
            row("lead and angle bracket, drop", "A\xA4<B", FLAG_ILLEGAL_DROP, "A<B", 4),
            row("lead and NUL outside string mode, substitute", std::string("A\xA4\0B", 4),
                FLAG_ILLEGAL_SUBST, std::string_view("A?\0B", 4), 4),
            row("lead and NUL in string mode: the NUL still ends the string",
                std::string("A\xA4\0B", 4), FLAG_ILLEGAL_SUBST, "A?", 2, 0, true),
            row("lead and 0x80 go together, substitute",
                "A\x81\x80"
                "B",
                FLAG_ILLEGAL_SUBST, "A?B", 4),
            row("lead and 0xFF go together, hex",
                "A\x81\xFF"
                "B",
                FLAG_ILLEGAL_TO_HEX, "AIL--81IL--FFB", 4),
            row("a lead that follows a lead goes with it, drop",
                "A\x81\x81\x40"
                "B",
                FLAG_ILLEGAL_DROP, "A@B", 5),
            string_mode_row("string mode, cut-off lead, no flag", 0, "A", 1, EINVAL),
            string_mode_row("string mode, cut-off lead, drop", FLAG_ILLEGAL_DROP, "A", 2),
            string_mode_row("string mode, cut-off lead, substitute", FLAG_ILLEGAL_SUBST, "A?", 2),
            string_mode_row("string mode, cut-off lead, hex: no bytes to spell out",
                            FLAG_ILLEGAL_TO_HEX, "A", 2),
            row("cut-off lead outside string mode, drop", LEAD_AT_END, FLAG_ILLEGAL_DROP, "A", 1,
                EINVAL),
            row("cut-off lead outside string mode, substitute", LEAD_AT_END, FLAG_ILLEGAL_SUBST,
                "A", 1, EINVAL),
            row("cut-off lead outside string mode, hex", LEAD_AT_END, FLAG_ILLEGAL_TO_HEX, "A", 1,
                EINVAL),
        });
}

// The order is drop, substitute, hex. A flag outside the illegal group leaves the default in
// force: stop before the code with EILSEQ, having consumed only "A".
TEST(IllegalPolicy, TheFirstSetFlagDecidesAndOtherFlagsDoNothing) {
    run_checked(big5hk_module(), {
                                     row("all three: drop", UNMAPPED, ALL_ILLEGAL_FLAGS, "AB", 4),
                                     row("drop and substitute: drop", UNMAPPED,
                                         FLAG_ILLEGAL_DROP | FLAG_ILLEGAL_SUBST, "AB", 4),
                                     row("substitute and hex: substitute", UNMAPPED,
                                         FLAG_ILLEGAL_SUBST | FLAG_ILLEGAL_TO_HEX, "A?B", 4),
                                     row("the non-identical flags do not act on illegal input",
                                         UNMAPPED, ALL_NON_ID_FLAGS, "A", 1, EILSEQ),
                                     row("bits without a meaning do not act on illegal input",
                                         UNMAPPED, UNUSED_FLAG_BITS, "A", 1, EILSEQ),
                                 });
}

// A4 40 has a UCS-4 value, U+4E00, which the output can hold exactly, so there is nothing for
// these flags to act on.
TEST(IllegalPolicy, NonIdenticalFlagsChangeNothingForThisPair) {
    const std::string text = "A\xA4\x40"
                             "B";
    run_checked(big5hk_module(), {{"U+4E00 between A and B",
                                   ALL_NON_ID_FLAGS,
                                   {{.input = text,
                                     .output = ucs4le("A") + ucs4le(0x4E00) + ucs4le("B"),
                                     .result = 0,
                                     .consumed = 4}}}});
}

// A hex replacement takes 6 characters of 4 bytes for each input byte, so 81 40 needs 2 * 6 * 4 =
// 48. With 47 nothing is written and nothing consumed. After "A" the total is 52; with 51 the "A"
// goes out, and the code stays in the input for the retry, which can then write it whole.
TEST(IllegalPolicy, AReplacementIsWrittenWholeOrNotAtAll) {
    const std::string code = "\x81\x40";
    run_checked(
        big5hk_module(),
        {
            {"hex with 47 bytes of room",
             FLAG_ILLEGAL_TO_HEX,
             {{.input = code, .room = 47, .error = E2BIG, .consumed = 0}}},
            {"hex with 48 bytes of room",
             FLAG_ILLEGAL_TO_HEX,
             {{.input = code, .room = 48, .output = ucs4le("IL--81IL--40"), .consumed = 2}}},
            {"hex after a character, one byte short",
             FLAG_ILLEGAL_TO_HEX,
             {{.input = "A" + code,
               .room = 51,
               .output = ucs4le("A"),
               .error = E2BIG,
               .consumed = 1}}},
            {"substitute with 3 bytes of room",
             FLAG_ILLEGAL_SUBST,
             {{.input = code, .room = 3, .error = E2BIG, .consumed = 0}}},
            {"substitute with 4 bytes of room",
             FLAG_ILLEGAL_SUBST,
             {{.input = code, .room = 4, .output = ucs4le("?"), .consumed = 2}}},
        });
}

TEST(IllegalPolicy, HexReplacementIsPrefixAndUpperCaseDigitsForEachByte) {
    // Written byte by byte, so this check does not rest on ucs4le. The length 48 is needed because
    // the text is full of NULs, and the pieces are separate because a digit such as 1 straight
    // after \0 would become part of that octal escape.
    const std::string expected("I\0\0\0L\0\0\0-\0\0\0-\0\0\0"
                               "8\0\0\0"
                               "1\0\0\0"
                               "I\0\0\0L\0\0\0-\0\0\0-\0\0\0"
                               "4\0\0\0"
                               "0\0\0\0",
                               48);
    // FE A0 supplies the letters that 81 40 lacks, and shows that the hex digits are upper case.
    run_checked(
        big5hk_module(),
        {{"81 40", FLAG_ILLEGAL_TO_HEX, {{.input = "\x81\x40", .output = expected, .consumed = 2}}},
         {"digits A-F in upper case",
          FLAG_ILLEGAL_TO_HEX,
          {{.input = "\xFE\xA0", .output = ucs4le("IL--FEIL--A0"), .consumed = 2}}}});
}

TEST(IllegalPolicy, FlagsSetByControlRequestActFromTheNextCall) {
    // One handle serves all the steps, so each request must act on a handle that has already
    // converted, and the failed first call must leave it usable.
    const icv_test::module &m = big5hk_module();
    icv_test::handle h(m, 0);
    struct step {
        int flags;
        std::string output;
        // Zero when the call is expected to succeed.
        int error;
    };
    // The input is the same in every step, so a difference in output comes from the flags alone.
    // The third step sets two flags and gets "?", the same order as when flags are given at
    // opening.
    const step steps[] = {
        {0, "", EILSEQ},
        {FLAG_ILLEGAL_TO_HEX, ucs4le("IL--81IL--40"), 0},
        {FLAG_ILLEGAL_SUBST | FLAG_ILLEGAL_TO_HEX, ucs4le("?"), 0},
        {FLAG_ILLEGAL_DROP, "", 0},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.flags);
        // A copy, because the request takes a pointer to a modifiable int and s is const.
        int flags = s.flags;
        // Stops the test at once, since the checks below mean nothing if the flags were not set.
        ASSERT_EQ(m.iconvctl(h.get(), CTL_SET_FLAGS, &flags), 0);
        // The rules follow the flags just set, not those the handle was opened with. Room of 64
        // bytes holds the longest output here, 48.
        const icv_test::call_result r =
            icv_test::convert(m, h.get(), "\x81\x40", 64, icv_test::big5hk_ucs4le_rules(s.flags));
        EXPECT_EQ(r.output, s.output);
        // The error counts only if the call failed; on success 0 is compared instead.
        EXPECT_EQ(r.result == icv_test::FAILED ? r.error : 0, s.error);
    }
}

} // namespace
