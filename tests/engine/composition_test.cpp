// Composition on input (sequences of TEST-DBCS characters become composed
// keys) and expansion on output (a composed key becomes a sequence of
// TEST-ASCII characters). The tables are in test_compositions.h and
// pairing_expand.cpp.
#include "tests/support/scripted_calls.h"

#include <gtest/gtest.h>

namespace {

using icv_test::module;
using icv_test::run_scripts;

// The watched field is compose_len, the number of incs read but not yet written. With PRS, P opens
// a prefix that R cannot extend, so P goes out alone and RS is matched again from its start,
// giving 4. With PQT, PQ still fits the item for PQS, so T breaks that match: P goes out alone and
// QT becomes 3. Held incs count as consumed, so only the flush can still deliver them. The illegal
// byte does not, so consumed is 1 for P and 0xFF is left unread.
TEST(CompositionOnInput, TheFirstItemThatFitsThePrefixDecides) {
    const module m(ENGINE_COMPOSE_PATH);
    run_scripts(
        m,
        {
            {"a whole sequence becomes its key, all its bytes consumed",
             0,
             {{.input = "UV", .output = "k", .consumed = 2, .watched = 0}}},
            {"no item goes on with the prefix: its first character alone, the next matched "
             "afresh",
             0,
             {{.input = "PRS", .output = "P4", .consumed = 3, .watched = 0}}},
            {"the longer item listed first matches",
             0,
             {{.input = "PQS", .output = "1", .consumed = 3}}},
            {"the shorter item behind it is never reached",
             0,
             {{.input = "PQT", .output = "P3", .consumed = 3}}},
            {"a prefix at the end of the input waits for the flush",
             0,
             {{.input = "PQ", .output = "", .consumed = 2, .watched = 2},
              {.room = 8, .output = "PQ", .watched = 0}}},
            {"an illegal byte after a prefix stops on its own",
             0,
             {{.input = "P\xFF", .output = "P", .error = EILSEQ, .consumed = 1, .watched = 0}}},
            {"an illegal byte after a prefix meets the illegal policy on its own",
             FLAG_ILLEGAL_SUBST,
             {{.input = "P\xFF", .output = "P?", .consumed = 2}}},
        },
        icv_test::any_module_rules, &generic_iconv_state::compose_len);
}

// The sequence is written whole or not at all. With room 3, A takes one byte and the two left
// cannot hold XYZ, so the call stops with one byte consumed and the key still in the input. The
// lone ? for 0xFF shows that the unexpanded key in the replacement vanishes without ending the
// run. The literals are split before B because B is a hex digit and would join the \x01 escape.
TEST(ExpansionOnOutput, AKeyIsWrittenAsItsSequenceWithinOneRun) {
    const module m(ENGINE_EXPAND_PATH);
    run_scripts(
        m, {
               {"a key becomes its sequence",
                0,
                {{.input = "A\xE0\x01"
                           "B",
                  .output = "AXYZB",
                  .consumed = 4}}},
               {"a key that no item holds writes nothing",
                0,
                {{.input = "A\xE0\x02"
                           "B",
                  .output = "AB",
                  .consumed = 4}}},
               {"the run goes on after a key that no item holds",
                FLAG_ILLEGAL_SUBST,
                {{.input = "\xFF", .output = "?", .consumed = 1}}},
               {"a sequence whose last character does not fit writes none of it",
                0,
                {{.input = "A\xE0\x01", .room = 3, .output = "A", .error = E2BIG, .consumed = 1}}},
               {"a sequence that just fits",
                0,
                {{.input = "\xE0\x01", .room = 3, .output = "XYZ", .consumed = 2}}},
           });
}

} // namespace
