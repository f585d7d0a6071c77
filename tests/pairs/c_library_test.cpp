// Each module against the C library's converter for the same pair (BIG5-HKSCS
// to and from UCS-4LE and UTF-8), call for call: the same input windows and output rooms give the
// same results, errors, pointer moves and bytes. The text is drawn from the characters on which the
// two tables agree; the tables' disagreements are counted, and stay few.
#include "tests/support/c_library_peer.h"
#include "tests/support/streaming.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using icv_test::call_result;
using icv_test::FAILED;
using icv_test::handle;
using icv_test::module;
using icv_test::ucs4le;

using icv_test::agreed_text;
using icv_test::c_library_agreed_entries;
using icv_test::parallel_text;
using peer = icv_test::c_library_converter;

// When the output is full and the input goes on with a cut-off or illegal
// character, both reasons hold: the module stops for the full output before
// it reads on, the C library names what it read. And where a window ends in
// a UTF-8 prefix that no more bytes can make well-formed (E0 80), the module
// says so at once; the C library waits for the rest of the sequence.
bool same_reason(const call_result &ours, const call_result &theirs) {
    if (ours.error == theirs.error)
        return true;
    if (ours.error == E2BIG && ours.room_left == 0)
        return theirs.error == EINVAL || theirs.error == EILSEQ;
    return ours.error == EILSEQ && theirs.error == EINVAL;
}

bool same_call(const call_result &ours, const call_result &theirs) {
    return ours.result == theirs.result && ours.consumed == theirs.consumed &&
           ours.output == theirs.output && (ours.result != FAILED || same_reason(ours, theirs));
}

// Feeds both converters the same windows and rooms, and compares each call.
// Returns the first call that differs, or -1.
long first_differing_call(const module &m, const char *to, const char *from,
                          const std::string &input, std::mt19937 &rng, size_t max_window,
                          size_t min_room) {
    handle ours(m, 0);
    peer theirs(to, from);
    size_t pos = 0;
    long call = 0;
    while (pos < input.size()) {
        const size_t window = std::min(input.size() - pos, 1 + rng() % max_window);
        const size_t room = min_room + rng() % (4 * min_room);
        const std::string_view piece = std::string_view(input).substr(pos, window);
        const call_result a = icv_test::convert(m, ours.get(), piece, room);
        const call_result b = theirs.convert(piece, room);
        if (!same_call(a, b)) {
            ADD_FAILURE() << "window " << window << ", room " << room << ": ours result "
                          << a.result << " errno " << a.error << " consumed " << a.consumed
                          << ", theirs result " << b.result << " errno " << b.error << " consumed "
                          << b.consumed;
            return call;
        }
        pos += a.consumed;
        ++call;
        if (a.result == FAILED && a.error != E2BIG && a.error != EINVAL)
            break;
    }
    return -1;
}

class CLibraryPeer : public ::testing::Test {
  protected:
    void SetUp() override {
        peer probe("UCS-4LE", "BIG5-HKSCS");
        if (!probe.usable())
            GTEST_SKIP() << "the C library cannot convert BIG5-HKSCS";
    }
};

TEST_F(CLibraryPeer, TheTablesAgreeOnAllButAFewCodes) {
    EXPECT_GT(c_library_agreed_entries().entries.size(), 18000u);
    EXPECT_LT(c_library_agreed_entries().disagreements, 300u);
}

TEST_F(CLibraryPeer, EveryPairConvertsCallForCallAsTheCLibraryDoes) {
    const module big5hk_ucs4(BIG5HK_UCS4LE_PATH);
    const module ucs4_big5hk(UCS4LE_BIG5HK_PATH);
    const module big5hk_utf8(BIG5HK_UTF8_PATH);
    const module utf8_big5hk(UTF8_BIG5HK_PATH);
    std::mt19937 rng(3);
    for (int sample = 0; sample < 40; ++sample) {
        const parallel_text text = agreed_text(rng, 2000);
        EXPECT_EQ(
            first_differing_call(big5hk_ucs4, "UCS-4LE", "BIG5-HKSCS", text.big5hk, rng, 64, 4),
            -1);
        EXPECT_EQ(
            first_differing_call(ucs4_big5hk, "BIG5-HKSCS", "UCS-4LE", text.ucs4, rng, 256, 2), -1);
        EXPECT_EQ(first_differing_call(big5hk_utf8, "UTF-8", "BIG5-HKSCS", text.big5hk, rng, 64, 4),
                  -1);
        EXPECT_EQ(first_differing_call(utf8_big5hk, "BIG5-HKSCS", "UTF-8", text.utf8, rng, 64, 2),
                  -1);
    }
}

TEST_F(CLibraryPeer, IllFormedUtf8StopsWhereTheCLibraryStops) {
    const module utf8_big5hk(UTF8_BIG5HK_PATH);
    const char *const ill_formed[] = {"\x80",
                                      "\xC0\x80",
                                      "\xC2",
                                      "\xE0\x80\x80",
                                      "\xED\xA0\x80",
                                      "\xF0\x9F\x98"
                                      "A",
                                      "\xF4\x90\x80\x80",
                                      "\xFF",
                                      "\xE4\xB8"};
    std::mt19937 rng(6);
    for (const char *bad : ill_formed) {
        for (int sample = 0; sample < 20; ++sample) {
            const std::string text =
                agreed_text(rng, rng() % 40).utf8 + bad + agreed_text(rng, 20).utf8;
            SCOPED_TRACE(bad);
            EXPECT_EQ(first_differing_call(utf8_big5hk, "BIG5-HKSCS", "UTF-8", text, rng, 64, 2),
                      -1);
        }
    }
}

TEST_F(CLibraryPeer, IllegalInputStopsWhereTheCLibraryStops) {
    const module into_ucs4(BIG5HK_UCS4LE_PATH);
    // (The C library reads the byte 80 as U+0080, which this table leaves out.)
    const char *const illegal[] = {"\xFF", "\xA4\x0A", "\xA4<", "\x81\x80", "\x81\x40"};
    std::mt19937 rng(4);
    for (const char *bad : illegal) {
        for (int sample = 0; sample < 20; ++sample) {
            const std::string text =
                agreed_text(rng, rng() % 40).big5hk + bad + agreed_text(rng, 20).big5hk;
            SCOPED_TRACE(bad);
            EXPECT_EQ(first_differing_call(into_ucs4, "UCS-4LE", "BIG5-HKSCS", text, rng, 64, 4),
                      -1);
        }
    }
}

} // namespace
