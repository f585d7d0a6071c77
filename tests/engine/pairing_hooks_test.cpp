// What a pairing can choose beyond its two descriptors: the same encoding on
// both sides (a stateful one, so that each direction's private data shows),
// a direct_conv hook in place of the route through UCS-4, and hex_src_bytes
// as the bytes a hex replacement spells out.
#include "tests/engine/test_encodings.h"
#include "tests/support/scripted_calls.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using icv_test::module;
using icv_test::NO_OUTPUT_BUFFER;
using icv_test::run_scripts;

// These are strings rather than chars so that they can be joined with the literals around them by
// +.
const std::string SO(1, static_cast<char>(SHIFT_OUT));
const std::string SI(1, static_cast<char>(SHIFT_IN));

// With room 1, the reader takes SO and consumes it, but the writer needs two bytes for SO and b.
// It must forget the shift it could not write, so that the next call, given only b, still writes
// SO first. A flush with room 0 fails and keeps the state, so the retry with room 1 can still
// write SI. A flush without a buffer writes no SI but resets both sides: c is then read unshifted,
// and d gets a new SO.
TEST(SameEncodingPair, PassesIncsThroughWithAPrivateRecordForEachDirection) {
    const module m(ENGINE_SHIFT_PATH);
    run_scripts(m,
                {
                    {"shifted characters, which have no UCS-4 value, come out as they went in",
                     0,
                     {{.input = "a" + SO + "b" + SI + "c",
                       .output = "a" + SO + "b" + SI + "c",
                       .consumed = 5}}},
                    {"a character that does not fit rolls the writer's set back",
                     0,
                     {{.input = SO + "b", .room = 1, .output = "", .error = E2BIG, .consumed = 1},
                      {.input = "b", .output = SO + "b", .consumed = 1}}},
                    {"the flush writes the closing sequence, then both sides start afresh",
                     0,
                     {{.input = SO + "b", .output = SO + "b", .consumed = 2},
                      {.room = 0, .output = "", .error = E2BIG},
                      {.room = 1, .output = SI},
                      {.input = "c", .output = "c", .consumed = 1}}},
                    {"a flush without an output buffer starts both sides afresh too",
                     0,
                     {{.input = SO + "b", .output = SO + "b", .consumed = 2},
                      {.room = NO_OUTPUT_BUFFER},
                      {.input = "c" + SO + "d", .output = "c" + SO + "d", .consumed = 3}}},
                });
}

// The hook returns 1 to write its inc, 0 for non-identical and -1 for illegal input. Swapped case
// marks what went through it: aB1 becomes Ab1, where the UCS-4 route would leave the letters
// alone. The transliteration comes out as lower-case xy, so it is not passed through the hook
// again. IL is held because it may begin a hex sequence, and the flush that releases it still
// converts it, giving il.
TEST(DirectConvHook, DecidesEachCharacterAndItsPolicy) {
    const module m(ENGINE_DIRECT_PATH);
    run_scripts(m, {
                       {"the hook's inc is written, not the UCS-4 route's",
                        0,
                        {{.input = "aB1", .output = "Ab1", .consumed = 3}}},
                       {"-1 is illegal input: without a policy the call stops",
                        0,
                        {{.input = "a#", .output = "A", .error = EILSEQ, .consumed = 1}}},
                       {"-1 is illegal input: the illegal policy",
                        FLAG_ILLEGAL_SUBST,
                        {{.input = "a#", .output = "A?", .consumed = 2}}},
                       {"0 is non-identical input: the replacement, counted",
                        0,
                        {{.input = "a\xA4\x40", .output = "A?", .result = 2, .consumed = 3}}},
                       {"0 is non-identical input, transliterated from its UCS-4 form",
                        FLAG_NON_ID_TRANSLIT,
                        {{.input = "a\xA4\x40", .output = "Axy", .result = 2, .consumed = 3}}},
                       {"incs held by hex restoration are flushed through the hook",
                        FLAG_ILLEGAL_FROM_HEX,
                        {{.input = "IL", .output = "", .consumed = 2}, {.output = "il"}}},
                   });
}

// The watched field is hex_src_len, which starts at 3 on each new handle. Each spelled byte takes
// six characters, so DE AD BE needs 18. Room 17 fails with nothing written and the length still 3,
// and room 18 succeeds and clears it. The result is 2 even when three bytes are spelled, since it
// counts the input's bytes. In the third script A is written first, so A4 40 already spells
// itself.
TEST(HexSourceBytes, AreSpelledOutUntilACharacterIsWritten) {
    const module m(ENGINE_HEX_SRC_PATH);
    run_scripts(
        m,
        {
            {"non-identical input spells the saved bytes, then its own",
             FLAG_NON_ID_TO_HEX,
             {{.input = "\xA4\x40",
               .output = "NI--DENI--ADNI--BE",
               .result = 2,
               .consumed = 2,
               .watched = 0},
              {.input = "\xA4\x40", .output = "NI--A4NI--40", .result = 2, .consumed = 2}}},
            {"illegal input spells the saved bytes",
             FLAG_ILLEGAL_TO_HEX,
             {{.input = "\xFF", .output = "IL--DEIL--ADIL--BE", .consumed = 1, .watched = 0}}},
            {"any character written first clears them",
             FLAG_NON_ID_TO_HEX,
             {{.input = "A\xA4\x40", .output = "ANI--A4NI--40", .result = 2, .consumed = 3}}},
            {"a replacement that does not fit keeps them",
             FLAG_NON_ID_TO_HEX,
             {{.input = "\xA4\x40", .room = 17, .error = E2BIG, .watched = 3},
              {.input = "\xA4\x40",
               .room = 18,
               .output = "NI--DENI--ADNI--BE",
               .result = 2,
               .consumed = 2,
               .watched = 0}}},
        },
        icv_test::any_module_rules, &generic_iconv_state::hex_src_len);
}

} // namespace
