// Composition across calls: incs carried in compose_buf from one call into
// the next go on matching as if the input had not been cut, nothing read is
// lost when they turn out to be no sequence or when their key finds no room,
// and they come out before whatever was read after them. The table is in
// test_compositions.h, used into TEST-ASCII (one byte a character) and into
// UCS-4LE.
#include "tests/support/scripted_calls.h"
#include "tests/support/streaming.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using icv_test::module;
using icv_test::run_scripts;
using icv_test::stream_outcome;
using icv_test::ucs4le;

TEST(CompositionCarry, CarriedIncsThatMakeNoSequenceComeOutInOrder) {
    const module m(ENGINE_COMPOSE_PATH);
    run_scripts(
        m,
        {
            {"no item goes on with the carried prefix",
             0,
             {{.input = "P", .output = "", .consumed = 1, .watched = 1},
              {.input = "RS", .output = "P4", .consumed = 2, .watched = 0}}},
            {"the second carried inc starts a sequence of its own",
             0,
             {{.input = "PQ", .output = "", .consumed = 2, .watched = 2},
              {.input = "T", .output = "P3", .consumed = 1, .watched = 0}}},
            {"the carried prefix completes",
             0,
             {{.input = "PQ", .output = "", .consumed = 2, .watched = 2},
              {.input = "Sx", .output = "1x", .consumed = 2, .watched = 0}}},
            {"an illegal byte after the carried prefix",
             0,
             {{.input = "P", .output = "", .consumed = 1, .watched = 1},
              {.input = "\xFF", .output = "P", .error = EILSEQ, .consumed = 0, .watched = 0}}},
            {"a NUL after the carried prefix ends the sequence like any character",
             0,
             {{.input = "P", .output = "", .consumed = 1, .watched = 1},
              {.input = "\0x"s, .output = "P\0x"s, .consumed = 2, .watched = 0}}},
            {"a character of the sequence cut by the end of the input",
             0,
             {{.input = "U\xA4", .output = "", .error = EINVAL, .consumed = 1, .watched = 1},
              {.input = "\xA4\x41", .output = "m", .consumed = 2, .watched = 0}}},
            {"a character cut by the end of the input waits with the carried incs",
             0,
             {{.input = "U", .output = "", .consumed = 1, .watched = 1},
              {.input = "\xA4", .output = "", .error = EINVAL, .consumed = 0, .watched = 1},
              {.input = "\xA4\x42", .output = "U?", .result = 2, .consumed = 2, .watched = 0}}},
            {"room for the first carried inc only, then for the rest",
             0,
             {{.input = "PQ", .output = "", .consumed = 2, .watched = 2},
              {.input = "T", .room = 1, .output = "P", .error = E2BIG, .consumed = 0, .watched = 1},
              {.input = "T", .output = "3", .consumed = 1, .watched = 0}}},
        },
        icv_test::any_module_rules, &generic_iconv_state::compose_len);
}

TEST(CompositionCarry, AKeyWithoutRoomKeepsTheCarriedIncs) {
    const module m(ENGINE_COMPOSE_UCS4_PATH);
    run_scripts(m,
                {
                    {"the key of a carried prefix, first without room",
                     0,
                     {{.input = "PQ", .output = "", .consumed = 2, .watched = 2},
                      {.input = "S", .room = 3, .error = E2BIG, .consumed = 0, .watched = 2},
                      {.input = "S", .output = ucs4le("1"), .consumed = 1, .watched = 0}}},
                },
                icv_test::any_module_rules, &generic_iconv_state::compose_len);
}

// Hex restoration never writes a restored byte, nor holds incs, ahead of
// the incs composition carries: those were read first.
TEST(CompositionCarry, HexRestorationWaitsForTheCarriedIncs) {
    const module m(ENGINE_COMPOSE_PATH);
    run_scripts(m, {
                       {"a sequence after a carried prefix",
                        FLAG_ILLEGAL_FROM_HEX,
                        {{.input = "P", .output = "", .consumed = 1},
                         {.input = "IL--41", .output = "P\x41", .consumed = 6}}},
                       {"the start of a sequence after a carried prefix, then a flush",
                        FLAG_ILLEGAL_FROM_HEX,
                        {{.input = "P", .output = "", .consumed = 1},
                         {.input = "IL", .output = "P", .consumed = 2},
                         {.output = "IL"}}},
                   });
}

TEST(CompositionCarry, AStringWithANulInsideASequence) {
    const module m(ENGINE_COMPOSE_PATH);
    const icv_test::string_result r = icv_test::convert_string(m, "P\0R"s, 0, 16);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(r.in_left, 2u) << "the NUL ends the string";
    EXPECT_EQ(r.output, "P");
}

// Input made of the table's characters (one of them two bytes long, so that
// a window can cut it), characters that end a sequence, and illegal bytes.
std::string composable_text(std::mt19937 &rng) {
    static const std::vector<std::string> pieces = {"P", "Q", "S",    "T",        "R",       "U",
                                                    "V", "x", "\xFF", "\xA4\x41", "\xA4\x42"};
    std::string text;
    const size_t length = 1 + rng() % 9;
    for (size_t i = 0; i < length; ++i)
        text += pieces[rng() % pieces.size()];
    if (rng() % 4 == 0)
        text.insert(rng() % text.size(), 1, '\0');
    return text;
}

TEST(CompositionCarry, StreamsGiveTheOutputOfOneCall) {
    std::mt19937 rng(5);
    for (const char *path : {ENGINE_COMPOSE_PATH, ENGINE_COMPOSE_UCS4_PATH}) {
        const module m(path);
        for (int sample = 0; sample < 400; ++sample) {
            const std::string text = composable_text(rng);
            for (const uint32_t flags : {0u, FLAG_ILLEGAL_SUBST, FLAG_ILLEGAL_DROP}) {
                const stream_outcome whole = icv_test::convert_whole(m, flags, text);
                for (int run = 0; run < 8; ++run) {
                    const stream_outcome streamed = icv_test::convert_streamed(
                        m, flags, text, rng, {.max_window_bytes = 3, .max_room_bytes = 9});
                    ASSERT_EQ(streamed, whole)
                        << path << ", flags " << flags << ", text [" << text << "]";
                }
            }
        }
    }
}

} // namespace
