// Hex restoration on BIG5-HKSCS:2004 input: "IL--" or "NI--" and two hex
// digits become the byte they spell, written raw into the UCS-4LE output.
// A sequence may be split across calls; the incs read so far wait in the
// handle's hex_buf (hex_len of them) until the next call or a flush, and
// the output is the same however the input is split.
#include "tests/policies/big5hk_module.h"
#include "tests/support/scripted_calls.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;
using icv_test::NO_OUTPUT_BUFFER;
using icv_test::run_scripts;
using icv_test::script;
using icv_test::ucs4le;

// IL and NI stand for the flags that restore the prefixes "IL--" and "NI--".
constexpr uint32_t IL = FLAG_ILLEGAL_FROM_HEX;
constexpr uint32_t NI = FLAG_NON_ID_FROM_HEX;

// One call with ample room that consumes all of the input; as a named row
// it also runs every way a caller may feed it.
script whole(const char *name, uint32_t flags, const std::string &input,
             const std::string &output) {
    // Watched 0 asks that no inc is left held after the call, so the input must not end where a
    // sequence could still go on: text that ends in "IL" would leave two incs in the handle.
    return {
        name, flags, {{.input = input, .output = output, .consumed = input.size(), .watched = 0}}};
}

void run_hex_scripts(const std::vector<script> &scripts) {
    // The last argument picks the field that a script's watched numbers refer to, so a watched 5
    // below means five held incs.
    run_scripts(big5hk_module(), scripts, icv_test::big5hk_ucs4le_rules,
                &generic_iconv_state::hex_len);
}

TEST(HexRestoration, ASequenceInOneCallBecomesItsByte) {
    run_hex_scripts({
        whole("between characters", IL, "xIL--41y",
              ucs4le("x") + std::string("\x41") + ucs4le("y")),
        whole("four restored bytes make a whole character", IL, "IL--41IL--00IL--00IL--00",
              ucs4le("A")),
        whole("lower-case digits", IL, "IL--ff", "\xFF"),
        whole("a character that is no digit", IL, "IL--4G", ucs4le("IL--4G")),
        whole("a lower-case prefix is no prefix", IL, "il--41", ucs4le("il--41")),
        whole("a restart inside the prefix", IL, "IIL--41", ucs4le("I") + "\x41"),
        whole("a restart after a partial prefix", IL, "IL-IL--41", ucs4le("IL-") + "\x41"),
        {"one byte of room is enough",
         IL,
         {{.input = "IL--41", .room = 1, .output = "\x41", .consumed = 6}}},
    });
}

TEST(HexRestoration, EachFlagRestoresOnlyItsOwnPrefix) {
    const std::string both = "NI--41IL--42";
    // With NI alone the twelve input bytes give 25 of output: one for the restored 41 and 24 for
    // the six characters of "IL--42", which stay text.
    run_hex_scripts({
        whole("illegal flag, non-identical prefix", IL, "xNI--41y", ucs4le("xNI--41y")),
        whole("non-identical flag", NI, both, std::string("\x41") + ucs4le("IL--42")),
        whole("both flags", IL | NI, both, "\x41\x42"),
    });
}

TEST(HexRestoration, AnInputErrorEndsTheLookAheadAndIsMetByTheOrdinaryRead) {
    // 80 begins no character, so the four incs before it go out as text and the call stops in
    // front of it. In string mode the NUL is left unconsumed, hence 6 of 7 bytes. Without the s
    // suffix the literal would lose its NUL on the way into a std::string.
    run_hex_scripts({
        {"illegal byte after the prefix",
         IL,
         {{.input = "IL--\x80", .output = ucs4le("IL--"), .error = EILSEQ, .consumed = 4}}},
        {"string mode: a NUL after a sequence ends the string",
         IL,
         {{.input = "IL--41\0"s, .output = "\x41", .consumed = 6}},
         true},
    });
}

TEST(HexRestoration, RestoresAndReplacesSideBySide) {
    // 81 40 is a well-formed code without a UCS-4 value, so both bytes are spelled out. The
    // spelled text is output and is not read again, so it is not restored: 1 + 12 * 4 = 49 bytes.
    run_hex_scripts(
        {whole("restored byte, then an unmapped code spelled out", IL | FLAG_ILLEGAL_TO_HEX,
               "IL--41\x81\x40", std::string("\x41") + ucs4le("IL--81IL--40"))});
}

TEST(HexRestoration, ASequenceSplitAcrossCallsIsHeldInTheHandle) {
    run_hex_scripts({
        {"completed over three calls",
         IL,
         {{.input = "IL--", .output = "", .consumed = 4, .watched = 4},
          {.input = "4", .output = "", .consumed = 1, .watched = 5},
          {.input = "1z",
           .output = std::string("\x41") + ucs4le("z"),
           .consumed = 2,
           .watched = 0}}},
        {"non-identical prefix completed in the next call",
         NI,
         {{.input = "NI-", .output = "", .consumed = 3, .watched = 3},
          {.input = "-41", .output = "\x41", .consumed = 3, .watched = 0}}},
        {"one prefix character alone is held",
         IL,
         {{.input = "I", .output = "", .consumed = 1, .watched = 1},
          {.input = "x", .output = ucs4le("Ix"), .consumed = 1, .watched = 0}}},
        {"refuted by the next call",
         IL,
         {{.input = "IL", .output = "", .consumed = 2, .watched = 2},
          {.input = "Lq", .output = ucs4le("ILLq"), .consumed = 2, .watched = 0}}},
        {"the character after refuted held incs is looked ahead from",
         IL,
         {{.input = "IL", .output = "", .consumed = 2, .watched = 2},
          {.input = "IL--41", .output = ucs4le("IL") + "\x41", .consumed = 6, .watched = 0}}},
        {"a restart inside the prefix, one character a call",
         IL,
         {{.input = "I", .output = "", .consumed = 1, .watched = 1},
          {.input = "I", .output = ucs4le("I"), .consumed = 1, .watched = 1},
          {.input = "L", .output = "", .consumed = 1, .watched = 2},
          {.input = "-", .output = "", .consumed = 1, .watched = 3},
          {.input = "-", .output = "", .consumed = 1, .watched = 4},
          {.input = "4", .output = "", .consumed = 1, .watched = 5},
          {.input = "1", .output = "\x41", .consumed = 1, .watched = 0}}},
        {"held incs after the refuted first one begin a sequence of the other prefix",
         IL | NI,
         {{.input = "NI", .output = "", .consumed = 2, .watched = 2},
          {.input = "L--41", .output = ucs4le("N") + "\x41", .consumed = 5, .watched = 0}}},
    });
}

// A character cut off by the end of a call's input may still turn out to be
// a digit: the look-ahead waits for it, holding what it read before it, and
// the call stops there with EINVAL, as at any cut-off character.
TEST(HexRestoration, ACharacterCutOffByTheEndOfTheInputIsWaitedFor) {
    // Unlike a held inc, a cut-off byte is not consumed: "IL--4" and A4 consume 5 of 6 bytes, and
    // the caller offers the A4 again with its trail 40. The flush therefore writes the five held
    // incs alone. In string mode all 6 bytes are consumed and the A4 becomes "?".
    run_hex_scripts({
        {"the cut-off character refutes the sequence once it is whole",
         IL,
         {{.input = "IL--4\xA4", .output = "", .error = EINVAL, .consumed = 5, .watched = 5},
          {.input = "\xA4\x40",
           .output = ucs4le("IL--4") + ucs4le(0x4E00),
           .consumed = 2,
           .watched = 0}}},
        {"held incs wait for a character cut off at the start of the input",
         IL,
         {{.input = "IL", .output = "", .consumed = 2, .watched = 2},
          {.input = "\xA4", .output = "", .error = EINVAL, .consumed = 0, .watched = 2},
          {.input = "\xA4\x40",
           .output = ucs4le("IL") + ucs4le(0x4E00),
           .consumed = 2,
           .watched = 0}}},
        {"at the end of the input a flush writes what waited",
         IL,
         {{.input = "IL--4\xA4", .output = "", .error = EINVAL, .consumed = 5, .watched = 5},
          {.output = ucs4le("IL--4"), .watched = 0}}},
        {"a cut-off character alone is the ordinary read's",
         IL,
         {{.input = "\xA4", .output = "", .error = EINVAL, .consumed = 0, .watched = 0}}},
        {"in a string the end is final: the ordinary read meets the cut-off character",
         IL | FLAG_ILLEGAL_SUBST,
         {{.input = "IL--4\xA4", .output = ucs4le("IL--4?"), .consumed = 6, .watched = 0}},
         true},
    });
}

// A refuted look-ahead gives up one held inc, written as the character it
// is: with little room they go out one by one, and the rest wait.
TEST(HexRestoration, HeldIncsThatDoNotFitAreKeptWithNothingConsumed) {
    // A refuted look-ahead writes the held incs that fit, but a flush writes all of them or none.
    // With 8 bytes of room two of five incs go out, three stay, and "Zq" is offered again because
    // nothing was consumed. A flush with 19 bytes is one short of 5 * 4 and keeps all five. In the
    // "NI" script the N fills the 4 bytes, so the restored byte must wait for the next call.
    run_hex_scripts({
        {"refuted with room for two of the held incs, then with room",
         IL,
         {{.input = "IL--4", .output = "", .consumed = 5, .watched = 5},
          {.input = "Zq",
           .room = 8,
           .output = ucs4le("IL"),
           .error = E2BIG,
           .consumed = 0,
           .watched = 3},
          {.input = "Zq", .output = ucs4le("--4Zq"), .consumed = 2, .watched = 0}}},
        {"refuted without room for one held inc",
         IL,
         {{.input = "IL--4", .output = "", .consumed = 5, .watched = 5},
          {.input = "Zq", .room = 3, .output = "", .error = E2BIG, .consumed = 0, .watched = 5}}},
        {"the held incs left after one went out begin a sequence",
         IL | NI,
         {{.input = "NI", .output = "", .consumed = 2, .watched = 2},
          {.input = "L--41",
           .room = 4,
           .output = ucs4le("N"),
           .error = E2BIG,
           .consumed = 0,
           .watched = 1},
          {.input = "L--41", .output = "\x41", .consumed = 5, .watched = 0}}},
        {"flushed with one byte too little, then with enough",
         IL,
         {{.input = "IL--4", .output = "", .consumed = 5, .watched = 5},
          {.room = 19, .output = "", .error = E2BIG, .watched = 5},
          {.room = 20, .output = ucs4le("IL--4"), .watched = 0},
          {.room = 20, .output = "", .watched = 0}}},
        {"a flush without an output buffer keeps them for the next call",
         IL,
         {{.input = "IL--4", .output = "", .consumed = 5, .watched = 5},
          {.room = NO_OUTPUT_BUFFER, .watched = 5},
          {.input = "1", .output = "\x41", .consumed = 1, .watched = 0}}},
    });
}

} // namespace
