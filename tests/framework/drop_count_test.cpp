// Illegal input that //IGNORE drops, as the framework drops it so that
// icv_dropped can say how much there was: the output, the consumed input and
// the count of what the target lacks are those of the module's own drop,
// however the calls cut the input; and a one-shot string, which cannot drop,
// refuses //IGNORE.
#include "framework/icv.h"
#include "tests/support/module_loader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using icv_test::ucs4le;

namespace {

// Checks the dropping of illegal input in three ways: against fixed cases with known counts,
// against a module loaded directly and given the same random input, and through control requests
// that switch the drop off and on. convert_whole runs a conversion in one call and
// convert_in_small_rooms runs it in many, both ending with a flush, so that their outputs can be
// compared. The remaining tests cover calls that must be refused and must leave the caller's
// values as they were.
constexpr size_t FAILED = static_cast<size_t>(-1);

// The codes are not checked, so the tables can also build illegal input such as 0xD800, a
// surrogate, or 0x110000, which is past the end of Unicode.
std::string ucs4(std::initializer_list<uint32_t> codes) {
    std::string bytes;
    for (const uint32_t code : codes)
        bytes += ucs4le(code);
    return bytes;
}

// Both lists must hold at least one entry: random_input takes size() - 1 as its upper bound, which
// would wrap round to a huge index for an empty list.
struct pair_case {
    std::string from;
    std::string to;
    // What random inputs are made of: characters (with ones the target
    // lacks, letters that compose with the mark after them, and hex
    // sequences), and illegal sequences.
    std::vector<std::string> characters;
    std::vector<std::string> illegal;
};

// The pieces are joined at random, so their neighbours matter: "IL--" followed by "41" makes a
// whole hex sequence, while a lone \xC3 may be followed by another piece or end the input. No
// expected output is listed for that reason; the module supplies it.
const std::vector<pair_case> PAIRS = {
    {"BIG5-HKSCS2004",
     "UCS-4LE",
     {"A", "\n", "\xA4\x40", "\x88\x62", "\xA1\x5A", "IL--", "41", "IL--4"},
     {"\x80", "\x81\x40", "\xA4\n", "\xFF"}},
    {"BIG5-HKSCS2004",
     "UTF-8",
     {"A", "\n", "\xA4\x40", "\x88\x66", "\xF9\xFE", "NI--", "4"},
     {"\x80", "\x87\x40", "\xFE\x7F"}},
    {"UTF-8",
     "BIG5-HKSCS2004",
     {"A", "\n", "\xC3\x8A", "\xCC\x84", "\xE4\xB8\x80", "\xEF\xBB\xBF", "\xE0\xB8\x81", "IL--",
      "A4"},
     {"\xFF", "\xE0\x80", "\xC3", "\xED\xA0\x80"}},
    {"UCS-4LE",
     "BIG5-HKSCS2004",
     {ucs4({'A'}), ucs4({0xCA}), ucs4({0x304}), ucs4({0x4E00}), ucs4({0x0E01}), ucs4({0xFEFF}),
      ucs4({'N', 'I', '-', '-'}), ucs4({'4', '1'})},
     {ucs4({0xD800}), ucs4({0x110000})}},
};

std::string built_module(const pair_case &pair) {
    // Gives, for example, BIG5-HKSCS2004%UCS-4LE.so in the build directory, the source before the
    // percent sign and the target after it.
    return std::string(BUILT_MODULE_DIR) + "/" + pair.from + "%" + pair.to + ".so";
}

// The result and the consumed bytes are those of the converting call; the flush adds only to the
// output.
struct conversion {
    std::string output;
    size_t consumed = 0;
    size_t result = 0;
};

// One call with room for everything, then a flush.
template <typename Convert>
conversion convert_whole(Convert convert, std::string input) {
    std::string out(input.size() * 32 + 64, '\0');
    char *in = input.data();
    size_t in_left = input.size();
    char *outp = out.data();
    size_t out_left = out.size();
    conversion got;
    got.result = convert(&in, &in_left, &outp, &out_left);
    got.consumed = input.size() - in_left;
    // The flush writes whatever the converter still holds, such as a letter waiting for a mark
    // that may combine with it. It goes on from the same outp, so its bytes follow the rest, and
    // without it the end of the output could be missing.
    convert(nullptr, nullptr, &outp, &out_left);
    got.output = out.substr(0, out.size() - out_left);
    return got;
}

// Calls with a few bytes of output room at a time (more when one character
// needs more), then the flush; the output only.
std::string convert_in_small_rooms(icv_t cd, std::string input) {
    std::string output;
    char *in = input.data();
    size_t in_left = input.size();
    // The first pass converts the input and the second, with a null input, flushes. Both may run
    // out of room, so they share the loop below.
    for (char **from : {&in, static_cast<char **>(nullptr)}) {
        size_t room = 7;
        while (true) {
            std::string out(room, '\0');
            char *outp = out.data();
            size_t out_left = room;
            const size_t result = icv_conv(cd, from, &in_left, &outp, &out_left);
            output.append(out.data(), room - out_left);
            // Only E2BIG means that there is more to fetch. Success or another error ends the
            // pass, and an error in the first pass still goes on to the flush.
            if (result != FAILED || errno != E2BIG)
                break;
            // Room that took nothing is doubled, and after progress it returns to 7. A character
            // that needs 8 bytes at once fails with 7 and fits in 14; a 4-byte one fits at the
            // first try and leaves 3 bytes unused. Without the doubling, a character larger than
            // the room would repeat the loop forever.
            room = out_left == room ? room * 2 : 7;
        }
    }
    return output;
}

// Joins 40 pieces, about one in five of them illegal. The generator is passed by reference so that
// each call goes on in its sequence; a copy would give the same input every round.
std::string random_input(const pair_case &pair, std::mt19937 &random) {
    std::uniform_int_distribution<size_t> pick(0, pair.characters.size() - 1);
    std::uniform_int_distribution<size_t> pick_illegal(0, pair.illegal.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::string input;
    for (int i = 0; i < 40; ++i)
        input += percent(random) < 20 ? pair.illegal[pick_illegal(random)]
                                      : pair.characters[pick(random)];
    return input;
}

uint64_t dropped_by(icv_t cd) {
    uint64_t bytes = 0;
    EXPECT_EQ(icv_dropped(cd, &bytes), 0) << icv_error_message();
    return bytes;
}

} // namespace

TEST(FrameworkDrop, IgnoreCountsTheBytesItDrops) {
    // Without this, a module path set in the environment could decide which modules the test runs
    // on.
    unsetenv(ICV_MODULE_PATH_ENV);
    struct drop_case {
        std::string from;
        std::string to;
        std::string input;
        std::string output;
        size_t result; // input bytes the target lacks
        uint64_t dropped;
    };
    // The two counts are kept apart: result is for legal characters that the target lacks, dropped
    // for illegal bytes. The first row drops 1, 2 and 1 bytes, so 4. In the second, \xA4 goes
    // alone and the newline after it stays. In the fourth, two three-byte characters become
    // question marks and count 6, while \xFF counts as 1 dropped.
    const drop_case cases[] = {
        {"BIG5-HKSCS2004", "UCS-4LE",
         "A\x80"
         "B\x81\x40"
         "C\xFF",
         ucs4le("ABC"), 0, 4},
        {"BIG5-HKSCS2004", "UTF-8", "A\xA4\nB", "A\nB", 0, 1},
        {"UTF-8", "BIG5-HKSCS2004",
         "A\xE0\x80"
         "B\xFF",
         "AB", 0, 3},
        {"UTF-8", "BIG5-HKSCS2004", "\xE0\xB8\x81\xFF\xE0\xB8\x81", "??", 6, 1},
        {"UCS-4LE", "BIG5-HKSCS2004", ucs4({'A', 0xD800, 0x0E01, 'B'}), "A?B", 4, 4},
        {"BIG5-HKSCS2004", "UCS-4LE", "AB", ucs4le("AB"), 0, 0},
    };
    for (const drop_case &c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to + "//IGNORE, input of " +
                     std::to_string(c.input.size()) + " bytes");
        icv_t cd = icv_open((c.to + "//IGNORE").c_str(), c.from.c_str());
        ASSERT_NE(cd, ICV_INVALID) << icv_error_message();
        const conversion got = convert_whole(
            [cd](char **in, size_t *in_left, char **out, size_t *out_left) {
                // convert_whole calls this twice, first with the input and then with null pointers
                // for the flush.
                return icv_conv(cd, in, in_left, out, out_left);
            },
            c.input);
        EXPECT_EQ(got.result, c.result);
        // Dropped bytes count as consumed, so nothing of the input may be left over.
        EXPECT_EQ(got.consumed, c.input.size());
        EXPECT_EQ(got.output, c.output);
        EXPECT_EQ(dropped_by(cd), c.dropped);
        EXPECT_EQ(icv_close(cd), 0);
    }
}

// The module's own drop is the reference: the framework only steps over
// what the module would have dropped.
TEST(FrameworkDrop, DroppingGivesWhatTheModulesOwnDropGives) {
    unsetenv(ICV_MODULE_PATH_ENV);
    // The fixed seed makes a failing round come back in the next run, so the round number in the
    // trace is enough to find it.
    std::mt19937 random(21);
    for (const pair_case &pair : PAIRS) {
        const icv_test::module mod(built_module(pair));
        // Runs the inputs without and with the two flags that read hex sequences, as the pairs
        // contain pieces of such sequences. With four pairs and 50 rounds this makes 400 inputs.
        for (const unsigned restore : {0U, ICV_FLAG_ILLEGAL_FROM_HEX | ICV_FLAG_NON_ID_FROM_HEX}) {
            const int flags = static_cast<int>(ICV_FLAG_ILLEGAL_DROP | restore);
            for (int round = 0; round < 50; ++round) {
                const std::string input = random_input(pair, random);
                SCOPED_TRACE(pair.from + " -> " + pair.to + ", flags " + std::to_string(flags) +
                             ", round " + std::to_string(round));
                // This handle comes straight from the module and gets the same flags as the
                // framework's converter below, so a difference in the results comes from the
                // framework's handling.
                void *own = mod.open_attr(flags, nullptr);
                ASSERT_NE(own, icv_test::INVALID_HANDLE);
                const conversion expected = convert_whole(
                    [&](char **in, size_t *in_left, char **out, size_t *out_left) {
                        return mod.iconv(own, in, in_left, out, out_left);
                    },
                    input);
                mod.close(own);

                icv_t cd = icv_open_attr(pair.to.c_str(), pair.from.c_str(), flags);
                ASSERT_NE(cd, ICV_INVALID) << icv_error_message();
                const conversion got = convert_whole(
                    [cd](char **in, size_t *in_left, char **out, size_t *out_left) {
                        return icv_conv(cd, in, in_left, out, out_left);
                    },
                    input);
                // Comparing inside EXPECT_TRUE keeps the raw bytes out of a failure message; the
                // trace gives the pair, flags and round.
                EXPECT_TRUE(got.output == expected.output);
                EXPECT_EQ(got.consumed, expected.consumed);
                EXPECT_EQ(got.result, expected.result);
                EXPECT_EQ(icv_close(cd), 0);

                // A new converter, so that nothing the first one kept can reach this run. Only the
                // output is compared, since the many small calls have no single result to set
                // against the module's.
                icv_t small = icv_open_attr(pair.to.c_str(), pair.from.c_str(), flags);
                ASSERT_NE(small, ICV_INVALID) << icv_error_message();
                EXPECT_TRUE(convert_in_small_rooms(small, input) == expected.output)
                    << "output differs in small rooms";
                EXPECT_EQ(icv_close(small), 0);
            }
        }
    }
}

// The flags are the caller's: the framework's own handling of the drop does
// not show, and switching the drop off and on again takes effect at once.
TEST(FrameworkDrop, ControlRequestsSeeAndChangeTheCallersFlags) {
    unsetenv(ICV_MODULE_PATH_ENV);
    icv_t cd = icv_open("UCS-4LE//IGNORE", "BIG5-HKSCS2004");
    ASSERT_NE(cd, ICV_INVALID) << icv_error_message();
    int value = 0;
    ASSERT_EQ(icv_ctl(cd, ICV_CTL_GET_FLAGS, &value), 0);
    EXPECT_EQ(value, static_cast<int>(ICV_FLAG_ILLEGAL_DROP));
    ASSERT_EQ(icv_ctl(cd, ICV_CTL_GET_DROP, &value), 0);
    EXPECT_EQ(value, 1);

    value = 0;
    ASSERT_EQ(icv_ctl(cd, ICV_CTL_SET_DROP, &value), 0);
    std::string stopped = "A\x80";
    char *in = stopped.data();
    size_t in_left = stopped.size();
    char out[16];
    char *outp = out;
    size_t out_left = sizeof out;
    // With the drop off, A is converted and the call stops at \x80, which stays in the input as
    // the one byte left. It has not been dropped, so the count is still 0.
    EXPECT_EQ(icv_conv(cd, &in, &in_left, &outp, &out_left), FAILED);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(in_left, 1u);
    EXPECT_EQ(dropped_by(cd), 0u);

    value = 1;
    ASSERT_EQ(icv_ctl(cd, ICV_CTL_SET_DROP, &value), 0);
    // Goes on with the same pointers and counts, so the byte that stopped the last call is the
    // first one read. It is now dropped, and the count becomes 1.
    EXPECT_EQ(icv_conv(cd, &in, &in_left, &outp, &out_left), 0u);
    EXPECT_EQ(in_left, 0u);
    EXPECT_EQ(dropped_by(cd), 1u);
    ASSERT_EQ(icv_ctl(cd, ICV_CTL_GET_FLAGS, &value), 0);
    // Not the flags the converter began with: //IGNORE had set the illegal drop alone, while
    // switching the drop on by request also sets ICV_FLAG_NON_ID_DROP.
    EXPECT_EQ(value, static_cast<int>(ICV_FLAG_ILLEGAL_DROP | ICV_FLAG_NON_ID_DROP));
    EXPECT_EQ(icv_close(cd), 0);
}

TEST(FrameworkDrop, DroppedCountOfAnInvalidConverterOrWithoutRoomFails) {
    // The 7 is a marker: both failing calls below must leave it untouched.
    uint64_t bytes = 7;
    errno = 0;
    EXPECT_EQ(icv_dropped(ICV_INVALID, &bytes), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(icv_dropped(nullptr, &bytes), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(bytes, 7u);

    unsetenv(ICV_MODULE_PATH_ENV);
    icv_t cd = icv_open("UCS-4LE", "BIG5-HKSCS2004");
    ASSERT_NE(cd, ICV_INVALID) << icv_error_message();
    // The converter is valid here, so the missing place for the count is reported as EINVAL and
    // not as EBADF.
    EXPECT_EQ(icv_dropped(cd, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(icv_close(cd), 0);
}

TEST(FrameworkDrop, OneShotStringsRefuseIgnore) {
    unsetenv(ICV_MODULE_PATH_ENV);
    // The second name is in lower case and has another suffix before this one, so the refusal may
    // depend neither on case nor on position.
    for (const char *to : {"UCS-4LE//IGNORE", "ucs-4le//translit//ignore"}) {
        SCOPED_TRACE(to);
        char out[16];
        size_t in_left = 2;
        size_t out_left = sizeof out;
        errno = 0;
        EXPECT_EQ(icv_conv_string(to, "BIG5-HKSCS2004", "A\x80", &in_left, out, &out_left, 0),
                  FAILED);
        EXPECT_EQ(errno, EINVAL);
        // Both counts are unchanged although A is legal and could have been converted, so the
        // refusal must come before any of the input is used.
        EXPECT_EQ(in_left, 2u);
        EXPECT_EQ(out_left, sizeof out);
        EXPECT_NE(std::string(icv_error_message()).find("//IGNORE"), std::string::npos)
            << icv_error_message();
    }
}
