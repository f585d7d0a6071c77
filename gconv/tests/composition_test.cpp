// The letter-and-mark sequences on the way into BIG5-HKSCS2004: a letter
// that ends an input waits in the descriptor's state for its mark, the
// flush writes it, a reset forgets it.
#include "gconv/tests/libc_iconv.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace gconv_test;

const uint32_t E_CIRCUMFLEX = 0x00CA;
const uint32_t MACRON = 0x0304;
// Alone the letter ends in 66, joined to its mark in 62, so the output shows which happened.
const std::string E_ALONE = "\x88\x66";
const std::string E_MACRON = "\x88\x62";

TEST(Composition, ALetterEndingTheInputWaitsForItsMark) {
    descriptor d(ADAPTER, "UCS-4LE");
    const call_result letter = d.convert(ucs4le(E_CIRCUMFLEX), 16);
    EXPECT_EQ(letter.result, 0u);
    EXPECT_EQ(letter.consumed, 4u);
    EXPECT_EQ(letter.output, "");
    // The "A" and three zero bytes make one UCS-4LE character, checking that plain text follows
    // the composed code in the same call.
    const call_result mark = d.convert(ucs4le(MACRON) + "A" + std::string(3, '\0'), 16);
    EXPECT_EQ(mark.result, 0u);
    EXPECT_EQ(mark.output, E_MACRON + "A");
}

TEST(Composition, ASequenceFedACharacterAtATimeThroughAnotherStep) {
    descriptor d(ADAPTER, "UTF-8");
    std::string out;
    // No flush is needed: the first two pieces give 88 62, the second letter writes nothing, and
    // "!" pushes it out as 88 66.
    for (const char *character : {"\xC3\x8A", "\xCC\x84", "\xC3\x8A", "!"}) {
        const call_result c = d.convert(character, 16);
        ASSERT_EQ(c.result, 0u);
        ASSERT_EQ(c.consumed, strlen(character));
        out += c.output;
    }
    EXPECT_EQ(out, E_MACRON + E_ALONE + "!");
}

TEST(Composition, TheFlushWritesTheWaitingLetterWhenItFits) {
    descriptor d(ADAPTER, "UCS-4LE");
    d.convert(ucs4le(E_CIRCUMFLEX), 16);
    // The lone letter takes two bytes, so this flush fails and must leave the letter in the state
    // for the next one.
    const call_result no_room = d.flush(1);
    EXPECT_EQ(no_room.result, FAILED);
    EXPECT_EQ(no_room.error, E2BIG);
    EXPECT_EQ(no_room.output, "");
    const call_result flushed = d.flush(2);
    EXPECT_EQ(flushed.result, 0u);
    EXPECT_EQ(flushed.output, E_ALONE);
    EXPECT_EQ(d.convert(ucs4le(MACRON), 16).error, EILSEQ) << "the letter went with the flush";
}

TEST(Composition, AResetForgetsTheWaitingLetter) {
    descriptor d(ADAPTER, "UCS-4LE");
    d.convert(ucs4le(E_CIRCUMFLEX), 16);
    EXPECT_EQ(d.reset(), 0u);
    // A letter that outlived the reset would come out here as 88 66 before the "A".
    EXPECT_EQ(d.convert(ucs4le("A"), 16).output, "A");
    EXPECT_EQ(d.flush(16).output, "");
}

TEST(Composition, TheLetterGoesOutAloneBeforeWhatStopsTheCall) {
    descriptor d(ADAPTER, "UCS-4LE");
    // U+20AC has no code in the target, so only the letter's four bytes count as consumed.
    const call_result c = d.convert(ucs4le(E_CIRCUMFLEX) + ucs4le(0x20AC), 16);
    EXPECT_EQ(c.result, FAILED);
    EXPECT_EQ(c.error, EILSEQ);
    EXPECT_EQ(c.consumed, 4u);
    EXPECT_EQ(c.output, E_ALONE);
}

// Whatever the pieces, the whole output is the C library's own for the
// text in one call.
TEST(Composition, InPiecesTheOutputIsTheCLibrarysForTheWholeText) {
    if (!opens(C_LIBRARY_BIG5HK, "UCS-4LE"))
        GTEST_SKIP() << "the C library cannot convert BIG5-HKSCS";
    // The last two pairs do not compose: 'x' sends the letter out alone, and U+00CA after U+00EA
    // waits in its turn.
    const uint32_t pieces[][2] = {{0x00CA, 0x0304}, {0x00CA, 0x030C}, {0x00EA, 0x0304},
                                  {0x00EA, 0x030C}, {0x00CA, 'x'},    {0x00EA, 0x00CA}};
    std::mt19937 rng(7);
    for (const char *source : {"UTF-8", "UTF-16LE", "UCS-4LE"}) {
        for (int sample = 0; sample < 10; ++sample) {
            std::string ucs4;
            for (int part = 0; part < 20; ++part) {
                // The count can be 0, so a letter ending one pair can meet the next pair directly.
                ucs4 += agreed_text(rng, rng() % 4).ucs4;
                for (uint32_t c : pieces[rng() % std::size(pieces)])
                    ucs4 += ucs4le(c);
            }
            const std::string text = convert_all(source, "UCS-4LE", ucs4);
            descriptor d(ADAPTER, source);
            std::string out;
            for (size_t pos = 0; pos < text.size();) {
                // Windows this short can cut a character; the room starts at 2, enough for any
                // single code.
                const call_result c =
                    d.convert(std::string_view(text).substr(pos, 1 + rng() % 7), 2 + rng() % 6);
                // Any other error ends the test here, since a refused character that consumes
                // nothing would keep the loop at the same position.
                ASSERT_TRUE(c.result != FAILED || c.error == E2BIG || c.error == EINVAL);
                pos += c.consumed;
                out += c.output;
            }
            // A text ending in U+00CA still has that letter waiting, and it needs two bytes.
            out += d.flush(2).output;
            EXPECT_EQ(out, convert_all(C_LIBRARY_BIG5HK, source, text)) << source;
        }
    }
}

} // namespace
