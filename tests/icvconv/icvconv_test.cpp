// icvconv end to end: the built command on fixtures, as a user runs it.
// Every conversion case also runs with buffers of one, two and three bytes,
// so that buffer boundaries fall inside two-byte characters and hex
// sequences, and must give the same bytes, messages and status.
#include "tests/icvconv/run_icvconv.h"
#include "tests/support/module_loader.h"
#include "tests/support/streaming.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iconv.h>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using icv_test::ucs4le;
using icvconv_test::read_file;
using icvconv_test::run_icvconv;
using icvconv_test::run_result;
using icvconv_test::scratch_dir;

namespace {

const std::string BIG5 = "BIG5-HKSCS2004";
const std::string UCS4 = "UCS-4LE";
// Kept as strings because the tests append them to "--buffer-size=". Size 1 splits a two-byte
// character wherever it stands; with 2 or 3 it depends on the offset: in "A", A4, 40 a buffer of
// two ends right after the lead A4.
const std::vector<std::string> SMALL_BUFFER_SIZES = {"1", "2", "3"};

// -f BIG5 -t UCS4 followed by the given words.
std::vector<std::string> pair_args(const std::vector<std::string> &more = {}) {
    std::vector<std::string> args = {"-f", BIG5, "-t", UCS4};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Lets a test build a command line in one expression. The left side is taken by value, so the
// caller's list stays unchanged. A bare braced list cannot be an operand, which is why callers
// spell out the vector type on the right.
std::vector<std::string> operator+(std::vector<std::string> args,
                                   const std::vector<std::string> &more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::string example(const std::string &name) {
    return (fs::path(EXAMPLES_DIR) / name).string();
}

// What one _icv_iconv call and a flush of the module make of the input.
std::string converted_by_module(const std::string &input) {
    // The module is loaded directly, so this result does not depend on how icvconv splits its
    // input. The input has to be valid and complete, or the checks below fail; they do not end the
    // test, and the output is still returned.
    const icv_test::module m(BUILT_MODULE_PATH);
    const icv_test::stream_outcome whole =
        icv_test::convert_whole(m, 0, input, icv_test::big5hk_ucs4le_rules(0));
    EXPECT_EQ(whole.error, 0);
    EXPECT_EQ(whole.stop_offset, input.size());
    return whole.output;
}

struct conversion_case {
    const char *what;
    std::vector<std::string> options;
    std::string input;
    std::string output;
    int status;
    std::string message;    // what follows "icvconv: FILE: " on standard error
    std::string tally = ""; // what the end of the run says was replaced
};

// clang-format off
const std::vector<conversion_case> CONVERSION_CASES = {
    {"two-byte characters of every region", {}, "\x88\x40\xA4\x40\xFE\xFE\x88\x45",
     ucs4le(0xF303) + ucs4le(0x4E00) + ucs4le(0x79D4) + ucs4le(0x2010C), 0, ""},
    {"stop at a byte that begins no character", {}, "A\x80" "B",
     ucs4le("A"), 1, "illegal input sequence at byte 1 (80)"},
    {"stop at a code without a mapping", {}, "A\xA4\x40\x81\x40",
     ucs4le("A") + ucs4le(0x4E00), 1, "illegal input sequence at byte 3 (81 40)"},
    {"stop at a lead followed by a line feed: only the lead is shown", {}, "AB\x81\n",
     ucs4le("AB"), 1, "illegal input sequence at byte 2 (81)"},
    {"a lead and a byte that is no trail are shown together", {}, "AB\x81\x80" "C",
     ucs4le("AB"), 1, "illegal input sequence at byte 2 (81 80)"},
    {"the byte at the end of the input", {}, "AB\xFF",
     ucs4le("AB"), 1, "illegal input sequence at byte 2 (FF)"},
    {"drop keeps the line feed after a broken lead", {"-c"}, "A\xA4\n" "B",
     ucs4le("A\nB"), 0, ""},
    {"lead byte at the end of the input", {}, "A\xA4\x40\xA4",
     ucs4le("A") + ucs4le(0x4E00), 1, "incomplete character at end of input (byte 3)"},
    {"lead byte at the end is an error under drop too", {"-c"}, "A\xA4",
     ucs4le("A"), 1, "incomplete character at end of input (byte 1)"},
    {"-c drops illegal input", {"-c"}, "A\x80" "B\x81\x40" "C",
     ucs4le("ABC"), 0, ""},
    {"drop policy", {"--illegal=drop"}, "A\x80" "B\x81\x40" "C",
     ucs4le("ABC"), 0, ""},
    {"subst policy, each replacement counted", {"--illegal=subst"}, "A\x80" "B\x81\x40" "C",
     ucs4le("A?B?C"), 0, "",
     "icvconv: 2 illegal input sequences were replaced by the replacement character\n"},
    {"hex policy", {"--illegal=hex"}, "A\x80" "B\x81\x40" "C",
     ucs4le("AIL--80BIL--81IL--40C"), 0, ""},
    {"raw flags word", {"--flags=0x0200"}, "A\x80",
     ucs4le("AIL--80"), 0, ""},
    {"the last policy option wins", {"-c", "--illegal=stop"}, "A\x80",
     ucs4le("A"), 1, "illegal input sequence at byte 1 (80)"},
    {"hex sequences restored", {"--restore-hex"}, "xIL--41y",
     ucs4le("x") + "\x41" + ucs4le("y"), 0, ""},
    {"only illegal hex sequences restored", {"--restore-hex=illegal"}, "IL--41NI--42",
     "\x41" + ucs4le("NI--42"), 0, ""},
    {"only non-identical hex sequences restored", {"--restore-hex=nonid"}, "IL--41NI--42",
     ucs4le("IL--41") + "\x42", 0, ""},
    {"hex sequence cut off by the end of the input stays text", {"--restore-hex"}, "AIL--4",
     ucs4le("AIL--4"), 0, ""},
    {"hex sequence after a restart of its prefix", {"--restore-hex"}, "IIL--41",
     ucs4le("I") + "\x41", 0, ""},
    {"hex sequence inside a refuted one of the other prefix", {"--restore-hex"}, "NIL--41",
     ucs4le("N") + "\x41", 0, ""},
};
// clang-format on

std::string expected_stderr(const std::string &name, const std::string &message) {
    // An empty message stands for silence, not for an empty line, so a run that should succeed
    // fails the comparison if it prints anything.
    return message.empty() ? "" : "icvconv: " + name + ": " + message + "\n";
}

// The whole of standard error is compared, the tally after the message, so an extra line fails a
// case too. `name` has to be what the command calls its input: the path as given, or "(standard
// input)".
void expect_run(const run_result &got, const conversion_case &c, const std::string &name) {
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, c.output);
    EXPECT_EQ(got.err, expected_stderr(name, c.message) + c.tally);
}

} // namespace

// Each row runs five times: from a file with the default buffers, from that file with each of the
// three small sizes, and from standard input. All are held to the same row, so a result that
// depends on where a buffer ends shows as a difference.
TEST(IcvconvConversion, PoliciesMessagesAndOffsetsHoldAtEveryBufferSize) {
    scratch_dir dir;
    for (const auto &c : CONVERSION_CASES) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.write("input", c.input);
        expect_run(run_icvconv(pair_args(c.options) + std::vector<std::string>{file}), c, file);
        for (const std::string &size : SMALL_BUFFER_SIZES) {
            SCOPED_TRACE("buffer size " + size);
            expect_run(run_icvconv(pair_args(c.options) +
                                   std::vector<std::string>{"--buffer-size=" + size, file}),
                       c, file);
        }
        expect_run(run_icvconv(pair_args(c.options), {.stdin_bytes = c.input}), c,
                   "(standard input)");
    }
}

TEST(IcvconvConversion, LargeInputMatchesOneModuleCallAtAnyBufferSize) {
    // Valid characters of both widths in a fixed pseudo-random order, so
    // that buffer boundaries fall inside two-byte characters many times.
    const std::string codes[] = {"A",        "\n",       "\xA4\x40", "\x88\x45", "\xFE\xFE",
                                 "\x9D\xF2", "\xC8\x79", "\xF9\xFE", "\xA1\x40"};
    // The fixed seed repeats the engine's numbers. The distribution may map them differently in
    // another standard library, which does no harm, because the expected output is computed from
    // the same input.
    std::mt19937 random(2004);
    std::uniform_int_distribution<size_t> pick(0, std::size(codes) - 1);
    std::string input;
    // 1,500,000 bytes fill a buffer of 65536 bytes 22 times with a rest, so even the largest size
    // below has many boundaries. Whole codes are appended, so the input cannot end in half a
    // character, though it may be one byte longer than the limit.
    while (input.size() < 1'500'000)
        input += codes[pick(random)];
    const std::string expected = converted_by_module(input);

    scratch_dir dir;
    const std::string file = dir.write("large.big5", input);
    // 4099 and 7 are odd, so within a run of two-byte characters successive boundaries fall by
    // turns between two characters and inside one.
    for (const std::string size : {"65536", "4099", "7"}) {
        SCOPED_TRACE("buffer size " + size);
        const run_result got = run_icvconv(pair_args({"--buffer-size=" + size, file}));
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err, "");
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of output.
        EXPECT_TRUE(got.out == expected) << "output differs from one module call";
    }
}

// The first read of 64 KiB ends after the first "I" of "IIL--41".
TEST(IcvconvConversion, RestoredHexDoesNotDependOnWhereAReadEnds) {
    // These characters put the first "I" at offset 65535, and the sizes below move the boundary
    // around it: 65535 ends a buffer just before it, 1 ends one after each byte. That "I" turns
    // out to be text, and the second one starts "IL--41", which becomes the byte 41, an "A" in
    // UTF-8.
    const std::string text(65535, 'x');
    scratch_dir dir;
    const std::string file = dir.write("hex.big5", text + "IIL--41");
    for (const std::string size : {"65536", "65535", "4099", "7", "1"}) {
        SCOPED_TRACE("buffer size " + size);
        const run_result got = run_icvconv({"-f", "BIG5-HKSCS:2004", "-t", "UTF-8", "--restore-hex",
                                            "--buffer-size=" + size, file});
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err, "");
        EXPECT_TRUE(got.out == text + "IA") << "ends [" << got.out.substr(text.size() - 1) << "]";
    }
    const run_result by_default =
        run_icvconv({"-f", "BIG5-HKSCS:2004", "-t", "UTF-8", "--restore-hex", file});
    EXPECT_TRUE(by_default.out == text + "IA")
        << "ends [" << by_default.out.substr(text.size() - 1) << "]";
}

TEST(IcvconvConversion, InputsAreConvertedInTurnAndEachIsFlushedAtItsEnd) {
    scratch_dir dir;
    const std::string first = dir.write("first", "A\xA4\x40");
    const std::string last = dir.write("last", "C");
    // "-" stands for standard input, so "B" has to come out between the two files, in the order of
    // the operands.
    const run_result turn = run_icvconv(pair_args({first, "-", last}), {.stdin_bytes = "B"});
    EXPECT_EQ(turn.status, 0);
    EXPECT_EQ(turn.out, ucs4le("A") + ucs4le(0x4E00) + ucs4le("BC"));

    // A hex sequence does not continue into the next input.
    const std::string start = dir.write("start", "IL--4");
    // In one input, "IL--41" would be restored to the byte 41. Here "IL--4" is written as text
    // when its file ends, and the "1" that follows is an ordinary character.
    const std::string end = dir.write("end", "1");
    const run_result hex = run_icvconv(pair_args({"--restore-hex", start, end}));
    EXPECT_EQ(hex.status, 0);
    EXPECT_EQ(hex.out, ucs4le("IL--41"));

    // Nor does a two-byte character.
    const std::string lead = dir.write("lead", "A\xA4");
    // 40 alone is the valid character "@". It is absent from the expected output because the
    // incomplete character in `lead` ends the run before this file is converted.
    const std::string trail = dir.write("trail", "\x40");
    const run_result cut = run_icvconv(pair_args({lead, trail}));
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.out, ucs4le("A"));
    EXPECT_EQ(cut.err, "icvconv: " + lead + ": incomplete character at end of input (byte 1)\n");
}

TEST(IcvconvConversion, MissingInputIsReportedAndTheOthersAreStillConverted) {
    scratch_dir dir;
    const std::string good = dir.write("good", "AB");
    const std::string later = dir.write("later", "C");
    const std::string missing = (dir.path() / "missing").string();
    // The missing path stands between two good files and again at the end, so conversion has to go
    // on after it and each mention has to get its own line. One unreadable input is enough for
    // status 1.
    const run_result got = run_icvconv(pair_args({good, missing, later, missing}));
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, ucs4le("ABC"));
    const std::string line = "icvconv: " + missing + ": No such file or directory\n";
    EXPECT_EQ(got.err, line + line);
}

TEST(IcvconvOutput, OutputFileKeepsWhatWasConvertedBeforeAnError) {
    scratch_dir dir;
    const std::string input = dir.write("input", "AB\x80"
                                                 "C");
    const std::string output = (dir.path() / "out.ucs4le").string();
    const run_result got = run_icvconv(pair_args({"-o", output, input}));
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(read_file(output), ucs4le("AB"));
    // The default-constructed iterator marks the end of a listing, so the distance is the number
    // of entries: here the input and the output.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
        << "a temporary file was left behind";
}

// Writing straight into the output would destroy the input while it is still being read. The first
// half checks that a successful run replaces the file; the second, that a failed one leaves its
// bytes alone and keeps the partial output under another name.
TEST(IcvconvOutput, OutputOntoItsOwnInputReplacesItOnlyWhenTheRunSucceeds) {
    scratch_dir dir;
    const std::string text = read_file(example("notice.big5"));
    const std::string file = dir.write("notice", text);
    const run_result good = run_icvconv(pair_args({"-o", file, file}));
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(read_file(file), read_file(example("notice.ucs4le")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    const std::string damaged = dir.write("damaged", "AB\x80"
                                                     "C");
    const run_result bad = run_icvconv(pair_args({"-o", damaged, damaged}));
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(read_file(damaged), "AB\x80"
                                  "C");
    const std::string kept_marker = "the output converted so far is in ";
    const size_t at = bad.err.find(kept_marker);
    ASSERT_NE(at, std::string::npos) << bad.err;
    // The path runs from the end of the marker to the line feed that ends standard error, so this
    // sentence has to be the last thing printed. The marker has 34 characters: with `at` 50 in 100
    // bytes of messages, the path starts at 84 and has 100 - 50 - 34 - 1 = 15 characters.
    const std::string kept =
        bad.err.substr(at + kept_marker.size(), bad.err.size() - at - kept_marker.size() - 1);
    EXPECT_EQ(read_file(kept), ucs4le("AB"));
}

TEST(IcvconvOutput, OutputOntoTheFileOnStandardInputIsProtectedToo) {
    scratch_dir dir;
    const std::string file = dir.write("text", "A\x80");
    // The input's path is not among the arguments here, so comparing the operands with the -o name
    // would not show that both are one file.
    const run_result bad = run_icvconv(pair_args({"-o", file}), {.stdin_path = file});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(read_file(file), "A\x80");

    dir.write("text", "AB");
    const run_result good = run_icvconv(pair_args({"-o", file}), {.stdin_path = file});
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(read_file(file), ucs4le("AB"));
}

TEST(IcvconvExamples, ExampleTextsConvertToTheirCommittedOutput) {
    const run_result notice = run_icvconv(pair_args({example("notice.big5")}));
    EXPECT_EQ(notice.status, 0);
    EXPECT_TRUE(notice.out == read_file(example("notice.ucs4le")));

    // The policy is both the option's value and a part of the expected file's name, as in
    // damaged.hex.ucs4le. Each of the three goes on past illegal input, hence status 0.
    for (const std::string policy : {"hex", "subst", "drop"}) {
        SCOPED_TRACE(policy);
        const run_result damaged =
            run_icvconv(pair_args({"--illegal=" + policy, example("damaged.big5")}));
        EXPECT_EQ(damaged.status, 0);
        EXPECT_TRUE(damaged.out == read_file(example("damaged." + policy + ".ucs4le")));
    }

    const std::string damaged = read_file(example("damaged.big5"));
    // The byte 80 neither begins a character nor serves as a trail, so its first occurrence cannot
    // lie inside a valid character. The example must hold no other illegal input before it, or the
    // run would stop earlier than expected here.
    const size_t illegal_at = damaged.find('\x80');
    const run_result stopped = run_icvconv(pair_args({example("damaged.big5")}));
    EXPECT_EQ(stopped.status, 1);
    EXPECT_TRUE(stopped.out == converted_by_module(damaged.substr(0, illegal_at)));
    EXPECT_NE(stopped.err.find("illegal input sequence at byte " + std::to_string(illegal_at)),
              std::string::npos)
        << stopped.err;
}

// The example text avoids every code that the module maps differently from
// the C library's converter, so the two agree on it.
TEST(IcvconvExamples, ExampleTextAgreesWithTheCLibrarysConverter) {
    iconv_t peer = iconv_open("UCS-4LE", "BIG5-HKSCS");
    // iconv_open reports failure by the value -1, not by null. A C library without this codeset
    // says nothing about the module, so the test is skipped and does not fail.
    if (peer == reinterpret_cast<iconv_t>(-1))
        GTEST_SKIP() << "the C library cannot convert BIG5-HKSCS";
    std::string input = read_file(example("notice.big5"));
    // Four bytes of room for each input byte are enough: a one-byte character gives one value of
    // four bytes, a two-byte code at most two. "A", A4, 40 would get 12 bytes of room and use 8;
    // the resize below cuts off the other 4.
    std::string output(input.size() * 4, '\0');
    char *in = input.data();
    char *out = output.data();
    size_t in_left = input.size();
    size_t out_left = output.size();
    ASSERT_NE(iconv(peer, &in, &in_left, &out, &out_left), static_cast<size_t>(-1));
    iconv_close(peer);
    output.resize(output.size() - out_left);
    EXPECT_TRUE(output == read_file(example("notice.ucs4le")));
}

// Status 2 sets these errors apart from a failed conversion, which gives 1. Standard input holds
// "A", so a run that went on to convert would betray itself by its output.
TEST(IcvconvCommandLine, UsageErrorsExitWithTwoAndWriteNothing) {
    struct usage_case {
        const char *what;
        std::vector<std::string> args;
        std::string message;
    };
    // 0x100000000 is one more than the largest 32-bit value. "12z" begins with digits, so it
    // checks that the whole word has to be a number.
    const usage_case cases[] = {
        {"no target codeset", {"-f", BIG5}, "both -f FROM and -t TO are needed"},
        {"unknown short option", pair_args({"-x"}), "unknown option '-x'"},
        {"unknown long option", pair_args({"--nope"}), "unknown option '--nope'"},
        {"option without its argument", {"-t", UCS4, "-f"}, "option '-f' needs an argument"},
        {"unknown policy", pair_args({"--illegal=skip"}), "unknown policy for illegal input"},
        {"unknown kind of hex sequence", pair_args({"--restore-hex=all"}),
         "unknown kind of hex sequence"},
        {"flags wider than 32 bits", pair_args({"--flags=0x100000000"}), "invalid flags"},
        {"flags that are no number", pair_args({"--flags=12z"}), "invalid flags"},
        {"empty buffer", pair_args({"--buffer-size=0"}), "invalid buffer size"},
        {"unknown pair", {"-f", "UTF-8", "-t", "UTF-16LE"}, "no conversion from UTF-8 to UTF-16LE"},
        {"hostile codeset name", {"-f", "../x", "-t", UCS4}, "invalid codeset name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const run_result got = run_icvconv(c.args, {.stdin_bytes = "A"});
        EXPECT_EQ(got.status, 2);
        EXPECT_EQ(got.out, "");
        EXPECT_NE(got.err.find(c.message), std::string::npos) << got.err;
    }
}

TEST(IcvconvCommandLine, ListHelpAndVersionAnswerOnStandardOutput) {
    const run_result built = run_icvconv({"-l"});
    EXPECT_EQ(built.status, 0);
    EXPECT_NE(built.out.find("BIG5-HKSCS2004 -> UCS-4LE\n"), std::string::npos) << built.out;

    scratch_dir dir;
    // An empty file will do, because the list is made from file names: "%" parts the source from
    // the target, and ".so" is left out. ICV_MODULE_PATH names the directory that is searched.
    dir.write("X%Y.so", "");
    const run_result chosen = run_icvconv({"--list"}, {.env = {{"ICV_MODULE_PATH", dir.path()}}});
    EXPECT_EQ(chosen.status, 0);
    EXPECT_EQ(chosen.out, "X -> Y\n");

    // A missing module directory gives status 2, where a missing input file gives 1.
    const run_result missing =
        run_icvconv({"-l"}, {.env = {{"ICV_MODULE_PATH", (dir.path() / "missing").string()}}});
    EXPECT_EQ(missing.status, 2);

    const run_result help = run_icvconv({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--buffer-size=BYTES  testing aid"), std::string::npos) << help.out;

    const run_result version = run_icvconv({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("icvconv ")) << version.out;
}

TEST(IcvconvProgress, ProgressLineOnlyWhenStandardErrorIsATerminal) {
    scratch_dir dir;
    // The progress line counts in decimal megabytes: 3,000,000 bytes are "3.0 MB", where units of
    // 1,048,576 bytes would give 2.9.
    const std::string file = dir.write("input", std::string(3'000'000, 'A'));
    const run_result logged = run_icvconv(pair_args({"--progress", "-o", "/dev/null", file}));
    EXPECT_EQ(logged.status, 0);
    EXPECT_EQ(logged.err, "");

    const run_result shown = run_icvconv(pair_args({"--progress", "-o", "/dev/null", file}),
                                         {.stderr_on_terminal = true});
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.err.find("3.0 MB of 3.0 MB (100%)"), std::string::npos) << shown.err;
    // The speed differs from run to run, so just its unit is looked for.
    EXPECT_NE(shown.err.find("MB/s"), std::string::npos) << shown.err;
}
