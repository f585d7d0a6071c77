// What icvconv says besides converting: how many characters did not come
// through as themselves, and the options that change what it says (-s,
// --verbose, -?, --usage, --version), with the usage errors around them.
#include "tests/icvconv/run_icvconv.h"
#include "tests/support/module_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using icv_test::ucs4le;
using icv_test::utf8;
using icvconv_test::run_icvconv;
using icvconv_test::run_result;
using icvconv_test::scratch_dir;

namespace {

const std::string BIG5 = "BIG5-HKSCS2004";
// The seven codes that the table maps to U+FFFD.
const std::string FFFD_CODES = "\xA1\x5A\xA1\xC3\xA1\xC5\xA1\xFE\xA2\x40\xA2\xCC\xA2\xCE";
// A buffer of 65536 bytes holds a whole input of these tests, while 1, 2 and 3 are smaller than
// one UCS-4LE character and 7 ends inside the second, so the counts have to add up across many
// pieces.
const std::vector<std::string> BUFFER_SIZES = {"65536", "1", "2", "3", "7"};
// Characters that BIG5-HKSCS:2004 has no code for.
const std::vector<uint32_t> LACKING = {0x0E01, 0x0E02, 0x10400};

std::vector<std::string> args_of(const std::string &from, const std::string &to,
                                 const std::vector<std::string> &more) {
    std::vector<std::string> args = {"-f", from, "-t", to};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The table of sources below needs the address of a function from one code point to a string;
// ucs4le is also called with text, as in ucs4le("AB"), so this wrapper gives the pointer one plain
// signature.
std::string encode_ucs4le(uint32_t c) {
    return ucs4le(c);
}

} // namespace

// The seven codes are ordinary characters of the source: they convert, and
// the count says how many became U+FFFD, whatever the buffer size.
TEST(IcvconvReport, CountsTheCodesWrittenAsTheReplacementCharacter) {
    scratch_dir dir;
    // Seven different codes and the first one, A1 5A, once more make 8: a repeated code counts
    // each time it occurs. The letters A and B must not add to the count.
    const std::string file = dir.write("text", "A" + FFFD_CODES + "B" + FFFD_CODES.substr(0, 2));
    const std::string line = "icvconv: U+FFFD written for 8 codes that the table maps to it\n";
    for (const std::string target : {"UCS-4LE", "UTF-8"}) {
        for (const std::string &size : BUFFER_SIZES) {
            SCOPED_TRACE(target + ", buffer size " + size);
            const run_result got =
                run_icvconv(args_of(BIG5, target, {"--buffer-size=" + size, file}));
            EXPECT_EQ(got.status, 0);
            EXPECT_EQ(got.err, line);
        }
    }
    const run_result ordinary =
        run_icvconv(args_of(BIG5, "UCS-4LE", {}), {.stdin_bytes = "A\xA4\x40"});
    EXPECT_EQ(ordinary.err, "");
}

// Each report keeps to its own kind, and none changes the exit status that
// the options promise.
TEST(IcvconvReport, CountsComeAfterTheMessagesAndLeaveTheExitStatus) {
    scratch_dir dir;
    // The bytes are A1 5A 80 41, which puts the illegal 80 at offset 2. The literal is split
    // before A because a hexadecimal escape takes in every hex digit that follows it.
    const std::string file = dir.write("text", FFFD_CODES.substr(0, 2) + "\x80"
                                                                         "A");
    // Without --illegal the run ends at the 80: the U+FFFD before it is already written, as EF BF
    // BD, the A after it is not, and the count still follows the error message.
    const run_result stopped = run_icvconv(args_of(BIG5, "UTF-8", {file}));
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(stopped.out, "\xEF\xBF\xBD");
    EXPECT_EQ(stopped.err, "icvconv: " + file +
                               ": illegal input sequence at byte 2 (80)\n"
                               "icvconv: U+FFFD written for 1 code that the table maps to it\n");

    // Substitution turns the 80 into "?" and goes on to the A, so the status is 0 and no message
    // with an offset appears. The code that maps to U+FFFD is legal input and stays out of the
    // second count.
    const run_result replaced = run_icvconv(args_of(BIG5, "UTF-8", {"--illegal=subst", file}));
    EXPECT_EQ(replaced.status, 0);
    EXPECT_EQ(replaced.out, "\xEF\xBF\xBD?A");
    EXPECT_EQ(replaced.err,
              "icvconv: U+FFFD written for 1 code that the table maps to it\n"
              "icvconv: 1 illegal input sequence was replaced by the replacement character\n");

    const run_result silent = run_icvconv(args_of(BIG5, "UTF-8", {"-s", "--illegal=subst", file}));
    EXPECT_EQ(silent.status, 0);
    EXPECT_EQ(silent.out, replaced.out);
    EXPECT_EQ(silent.err, "");
}

// The module says how much of a call's input the target lacked only for a
// call that succeeds; the count stays exact when the buffers are small, and
// when illegal input among the characters stops calls to be counted.
TEST(IcvconvReport, CountsWhatTheTargetLacksAtEveryBufferSize) {
    struct source_case {
        std::string codeset;
        std::string (*encode)(uint32_t);
        std::string illegal;
        std::string lacking_line;
    };
    // Neither illegal piece can be read as a character: D800 is a surrogate, and FF occurs nowhere
    // in UTF-8. The 10 bytes are 3 for U+0E01, 3 for U+0E02 and 4 for U+10400; in UCS-4LE each
    // takes 4 bytes, so 12 bytes tell that there were 3.
    const source_case sources[] = {
        {"UCS-4LE", encode_ucs4le, ucs4le(0xD800),
         "icvconv: 3 characters that BIG5-HKSCS2004 lacks were replaced by \"?\"\n"},
        // UTF-8 says how many bytes of input: the characters differ in size.
        {"UTF-8", utf8, "\xFF",
         "icvconv: characters that BIG5-HKSCS2004 lacks (10 bytes of input) were replaced by "
         "\"?\"\n"},
    };
    const std::string substituted_line =
        "icvconv: 3 illegal input sequences were replaced by the replacement character\n";
    scratch_dir dir;
    for (const auto &source : sources) {
        std::string clean;
        std::string dirty;
        for (const uint32_t c : LACKING) {
            const std::string unit = source.encode('A') + source.encode(c) + source.encode(0x4E00);
            clean += unit;
            dirty += unit + source.illegal;
        }
        const std::string clean_file = dir.write("clean", clean);
        const std::string dirty_file = dir.write("dirty", dirty);
        for (const std::string &size : BUFFER_SIZES) {
            SCOPED_TRACE(source.codeset + ", buffer size " + size);
            const run_result got =
                run_icvconv(args_of(source.codeset, BIG5, {"--buffer-size=" + size, clean_file}));
            EXPECT_EQ(got.status, 0);
            EXPECT_EQ(got.out, "A?\xA4\x40"
                               "A?\xA4\x40"
                               "A?\xA4\x40");
            EXPECT_EQ(got.err, source.lacking_line);

            // Both kinds of replacement write "?", so the output alone cannot tell them apart:
            // each unit gives A, "?" for the lacking character, A4 40, and "?" for the illegal
            // piece. The two lines on standard error have to keep the counts separate, the illegal
            // input first.
            const run_result substituted = run_icvconv(args_of(
                source.codeset, BIG5, {"--illegal=subst", "--buffer-size=" + size, dirty_file}));
            EXPECT_EQ(substituted.status, 0);
            EXPECT_EQ(substituted.out, "A?\xA4\x40?"
                                       "A?\xA4\x40?"
                                       "A?\xA4\x40?");
            EXPECT_EQ(substituted.err, substituted_line + source.lacking_line);
        }
    }
}

TEST(IcvconvReport, VerboseNamesEachInputAsItStarts) {
    scratch_dir dir;
    const std::string first = dir.write("first", "A");
    const std::string missing = (dir.path() / "missing").string();
    const run_result got = run_icvconv(args_of(BIG5, "UCS-4LE", {"--verbose", first, missing, "-"}),
                                       {.stdin_bytes = "B"});
    // The missing file makes the status 1 but does not stop the run: B from standard input still
    // follows A. Its name is printed ahead of its error, so the line does not depend on the file
    // being opened.
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, ucs4le("AB"));
    EXPECT_EQ(got.err, first + ":\n" + missing + ":\nicvconv: " + missing +
                           ": No such file or directory\n(standard input):\n");
}

TEST(IcvconvCommandLine, UsageAndVersionSayWhatTheyShould) {
    for (const std::string word : {"-?", "--usage"}) {
        SCOPED_TRACE(word);
        const run_result usage = run_icvconv({word});
        // Usage that was asked for goes to standard output with status 0, unlike the usage errors
        // of the next test, which give 2 and write to standard error only.
        EXPECT_EQ(usage.status, 0);
        EXPECT_TRUE(usage.out.starts_with("Usage: icvconv [-cls?] [-f NAME] [-t NAME]"))
            << usage.out;
        EXPECT_EQ(usage.err, "");
    }

    // The directory is empty, so --version has to succeed and name the source of the module path
    // without finding a module there.
    scratch_dir dir;
    const run_result version =
        run_icvconv({"--version"}, {.env = {{"ICV_MODULE_PATH", dir.path().string()}}});
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("Mapping table: BIG5-HKSCS:2004 (HKSCS-2004 edition)\n"),
              std::string::npos)
        << version.out;
    EXPECT_NE(
        version.out.find("Module directory: " + dir.path().string() + " (from ICV_MODULE_PATH)\n"),
        std::string::npos)
        << version.out;
}

TEST(IcvconvCommandLine, ListWithFilesAndEmptyNamesAreUsageErrors) {
    struct usage_case {
        const char *what;
        std::vector<std::string> args;
        std::string message;
    };
    // In the last row the name becomes empty only once the suffix //IGNORE is taken off, and the
    // message is the same as for a plain empty name.
    const usage_case cases[] = {
        {"-l with a file", {"-l", "x"}, "-l lists the conversions and takes no FILE"},
        {"empty source name", {"-f", "", "-t", "UCS-4LE"}, "the codeset name given to -f is empty"},
        {"empty target name", {"-f", BIG5, "-t", ""}, "the codeset name given to -t is empty"},
        {"only suffixes", {"-f", BIG5, "-t", "//IGNORE"}, "the codeset name given to -t is empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const run_result got = run_icvconv(c.args);
        EXPECT_EQ(got.status, 2);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err,
                  "icvconv: " + c.message + "\nTry 'icvconv --help' for more information.\n");
    }
}
