// The adapter against the C library's own BIG5-HKSCS converter, both
// inside the C library's iconv, call for call: the same input windows of 1
// to 7 bytes and the same small output rooms give the same results,
// errors, pointer moves and bytes, into and out of targets that the C
// library converts itself (UTF-8), through modules of its own (UTF-16LE)
// or as its internal form (UCS-4LE), plainly and with //IGNORE. The text
// is drawn from the codes on which the two tables agree, with input that
// both refuse.
#include "gconv/tests/libc_iconv.h"

#include <gtest/gtest.h>

namespace {

using namespace gconv_test;

bool same_call(const call_result &ours, const call_result &theirs) {
    return ours.result == theirs.result && ours.consumed == theirs.consumed &&
           ours.output == theirs.output && (ours.result != FAILED || ours.error == theirs.error);
}

std::string describe(const char *who, const call_result &c) {
    return std::string(who) + " result " + std::to_string(static_cast<long>(c.result)) + " errno " +
           std::to_string(c.error) + " consumed " + std::to_string(c.consumed) + " wrote " +
           std::to_string(c.output.size());
}

// The largest input window and output room of the calls: small ones, a
// character or two at a time, and large ones, where the fast paths convert
// in bulk and stop inside a run.
struct feeding {
    size_t max_window;
    size_t max_room;
};
constexpr feeding SMALL_CALLS = {7, 12};
constexpr feeding LARGE_CALLS = {2048, 2048};

// Feeds both descriptors the same windows and rooms, then flushes both.
// Returns the number of the first call that differs, or -1.
long first_differing_call(const std::string &ours_to, const std::string &ours_from,
                          const std::string &theirs_to, const std::string &theirs_from,
                          const std::string &input, std::mt19937 &rng,
                          feeding calls = SMALL_CALLS) {
    descriptor ours(ours_to, ours_from);
    descriptor theirs(theirs_to, theirs_from);
    size_t pos = 0;
    long call = 0;
    for (; pos < input.size(); ++call) {
        const size_t window = std::min(input.size() - pos, 1 + rng() % calls.max_window);
        const size_t room = 1 + rng() % calls.max_room;
        const std::string_view piece = std::string_view(input).substr(pos, window);
        const call_result a = ours.convert(piece, room);
        const call_result b = theirs.convert(piece, room);
        if (!same_call(a, b)) {
            ADD_FAILURE() << "at " << pos << ", window " << window << ", room " << room << ": "
                          << describe("ours", a) << "; " << describe("theirs", b);
            return call;
        }
        pos += a.consumed;
        if (a.result == FAILED && a.error == EILSEQ && a.consumed == 0)
            break;
    }
    const call_result a = ours.flush(2);
    const call_result b = theirs.flush(2);
    if (!same_call(a, b)) {
        ADD_FAILURE() << "flush: " << describe("ours", a) << "; " << describe("theirs", b);
        return call;
    }
    return -1;
}

// Input that both converters refuse, and skip alike under //IGNORE: a byte
// that starts no character, a lead before a line feed or '<'.
const char *const BOTH_SKIP_ALIKE[] = {"\xFF", "\xA4\x0A", "\xA4<"};
// Refused by both, but skipped differently: the C library skips the lead
// alone and reads the byte after it as a character of its own (80 as
// U+0080, where this table has none).
const char *const BOTH_STOP_ALIKE[] = {"\x81\x80", "\x81\x40"};

std::string big5hk_text(std::mt19937 &rng, bool with_refused, bool ignoring) {
    std::vector<const char *> refused(std::begin(BOTH_SKIP_ALIKE), std::end(BOTH_SKIP_ALIKE));
    if (!ignoring)
        refused.insert(refused.end(), std::begin(BOTH_STOP_ALIKE), std::end(BOTH_STOP_ALIKE));
    std::string text = agreed_text(rng, 200 + rng() % 200).big5hk;
    if (with_refused) {
        for (int i = 0; i < 3; ++i)
            text.insert(rng() % 2 == 0 ? text.size() : 0,
                        refused[rng() % refused.size()] + agreed_text(rng, 8).big5hk);
    }
    return text;
}

// The letter-and-mark sequences are left out: both converters compose
// them, but the C library takes a letter in before it knows whether its
// output fits, where the adapter waits for the room (see
// composition_test.cpp).
std::string ucs4_text(std::mt19937 &rng, bool with_unrepresentable) {
    std::string text = agreed_text(rng, 200 + rng() % 200).ucs4;
    if (with_unrepresentable)
        text.insert(4 * (rng() % (text.size() / 4)), ucs4le(0x20AC));
    return text;
}

const char *const TARGETS[] = {"UTF-8", "UTF-16LE", "UCS-4LE"};
const char *const SUFFIXES[] = {"", "//IGNORE"};

class AgainstTheCLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!opens("UCS-4LE", C_LIBRARY_BIG5HK))
            GTEST_SKIP() << "the C library cannot convert BIG5-HKSCS";
        ASSERT_TRUE(opens("UCS-4LE", ADAPTER)) << "GCONV_PATH does not lead to the adapter";
    }
};

TEST_F(AgainstTheCLibrary, TheTablesAgreeOnNearlyAllCodes) {
    EXPECT_GT(agreed_entries().size(), 18000u);
}

TEST_F(AgainstTheCLibrary, IntoEachTargetCallForCall) {
    std::mt19937 rng(14);
    for (const char *target : TARGETS) {
        for (const char *suffix : SUFFIXES) {
            for (int sample = 0; sample < 12; ++sample) {
                const std::string to = std::string(target) + suffix;
                const std::string text = big5hk_text(rng, sample % 2 == 1, *suffix != '\0');
                SCOPED_TRACE(to + ", sample " + std::to_string(sample));
                EXPECT_EQ(first_differing_call(to, ADAPTER, to, C_LIBRARY_BIG5HK, text, rng), -1);
            }
        }
    }
}

// Into UTF-8 the adapter's one step stands for the C library's two: when
// the output fills up, what follows the last character written decides
// the call, as it decides theirs.
TEST_F(AgainstTheCLibrary, WhereTheOutputFillsUpTheRestOfTheInputDecides) {
    const std::string CHAR = "\xA4\x40"; // U+4E00, three bytes of UTF-8
    const struct {
        std::string input;
        size_t room;
        bool skipped_alike; // see BOTH_STOP_ALIKE
    } cases[] = {
        {CHAR + "\xA4", 3, true},            // cut off after the output filled up
        {CHAR + "\xA4", 4, true},            // cut off after room too small for anything
        {CHAR + "\xFF", 3, true},            // illegal after it
        {CHAR + "\xFF" + CHAR, 3, true},     // illegal, then another character
        {CHAR + "\xFF" + CHAR, 5, true},     // the same with two bytes of room left
        {CHAR + "\xFF\xA4", 4, true},        // illegal, then cut off
        {CHAR + "\xFF\xFF", 3, true},        // illegal to the end
        {CHAR + "A", 3, true},               // another character
        {"\xFF" + CHAR, 2, true},            // nothing fits after the illegal byte
        {"A" + CHAR + "\x81\x40", 4, false}, // a code that both refuse
    };
    for (const char *suffix : SUFFIXES) {
        const std::string to = std::string("UTF-8") + suffix;
        for (const auto &c : cases) {
            if (*suffix != '\0' && !c.skipped_alike)
                continue;
            descriptor ours(to, ADAPTER);
            descriptor theirs(to, C_LIBRARY_BIG5HK);
            const call_result a = ours.convert(c.input, c.room);
            const call_result b = theirs.convert(c.input, c.room);
            EXPECT_TRUE(same_call(a, b))
                << to << ", room " << c.room << ", " << c.input.size()
                << " bytes: " << describe("ours", a) << "; " << describe("theirs", b);
        }
    }
}

TEST_F(AgainstTheCLibrary, FromEachSourceCallForCall) {
    std::mt19937 rng(41);
    for (const char *source : TARGETS) {
        for (const char *suffix : SUFFIXES) {
            for (int sample = 0; sample < 12; ++sample) {
                const std::string ucs4 = ucs4_text(rng, sample % 2 == 1);
                const std::string text = convert_all(source, "UCS-4LE", ucs4);
                SCOPED_TRACE(std::string(source) + suffix + ", sample " + std::to_string(sample));
                EXPECT_EQ(first_differing_call(std::string(ADAPTER) + suffix, source,
                                               std::string(C_LIBRARY_BIG5HK) + suffix, source, text,
                                               rng),
                          -1);
            }
        }
    }
}

// Texts of some thousands of characters, with what both refuse or cannot
// represent scattered through them.
TEST_F(AgainstTheCLibrary, LargeCallsBothWays) {
    std::mt19937 rng(2004);
    for (const char *suffix : SUFFIXES) {
        const bool ignoring = *suffix != '\0';
        for (int sample = 0; sample < 6; ++sample) {
            std::string big5hk, ucs4;
            for (int part = 0; part < 8; ++part) {
                big5hk += big5hk_text(rng, true, ignoring);
                ucs4 += ucs4_text(rng, part % 3 == 0);
            }
            for (const char *unicode : TARGETS) {
                const std::string to = std::string(unicode) + suffix;
                SCOPED_TRACE(to + ", sample " + std::to_string(sample));
                EXPECT_EQ(first_differing_call(to, ADAPTER, to, C_LIBRARY_BIG5HK, big5hk, rng,
                                               LARGE_CALLS),
                          -1);
                const std::string text = convert_all(unicode, "UCS-4LE", ucs4);
                EXPECT_EQ(first_differing_call(std::string(ADAPTER) + suffix, unicode,
                                               std::string(C_LIBRARY_BIG5HK) + suffix, unicode,
                                               text, rng, LARGE_CALLS),
                          -1);
            }
        }
    }
}

} // namespace
