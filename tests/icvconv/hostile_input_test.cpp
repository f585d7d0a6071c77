// icvconv on the inputs and outputs that go wrong: empty and cut-off input,
// floods of illegal bytes, input that cannot be read, and output that cannot
// be written. Whatever happens, the exit status and the message tell the
// truth, and an output that could not be written whole is never passed off
// as a result.
#include "tests/icvconv/run_icvconv.h"
#include "tests/support/module_loader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using icv_test::ucs4le;
using icvconv_test::read_file;
using icvconv_test::run_icvconv;
using icvconv_test::run_options;
using icvconv_test::run_result;
using icvconv_test::scratch_dir;

namespace {

const std::vector<std::string> PAIR = {"-f", "BIG5-HKSCS2004", "-t", "UCS-4LE"};
const std::vector<std::string> POLICIES = {"stop", "drop", "subst", "hex"};
constexpr const char *STDIN_NAME = "(standard input)";
constexpr size_t FLOOD_LENGTH = 1'000'000;

// The charset options come first, so a test passes only what differs: further options, then the
// inputs.
std::vector<std::string> pair_args(const std::vector<std::string> &more) {
    std::vector<std::string> args = PAIR;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::string repeated(const std::string &unit, size_t times) {
    std::string text;
    text.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i)
        text += unit;
    return text;
}

std::string error_line(const std::string &name, const std::string &message) {
    return "icvconv: " + name + ": " + message + "\n";
}

// Counts direct entries only; the write tests use it to show that no temporary file stays behind.
size_t entries_in(const fs::path &dir) {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

} // namespace

TEST(IcvconvHostileInput, EmptyInputsConvertToNothingAndSucceed) {
    scratch_dir dir;
    const std::string empty = dir.write("empty", "");
    const std::string a = dir.write("a", "A");
    const std::string b = dir.write("b", "B");

    const run_result file = run_icvconv(pair_args({empty}));
    EXPECT_EQ(file.status, 0);
    EXPECT_EQ(file.out, "");
    EXPECT_EQ(file.err, "");

    // With no input named, standard input is read; here it is open but at its end, unlike the
    // closed one tested further down.
    const run_result input = run_icvconv(PAIR, {.stdin_bytes = ""});
    EXPECT_EQ(input.status, 0);
    EXPECT_EQ(input.out, "");
    EXPECT_EQ(input.err, "");

    // Neither an empty file nor an empty standard input, read through "-", ends the run: B is
    // still converted after both.
    const run_result between = run_icvconv(pair_args({a, empty, "-", b}), {.stdin_bytes = ""});
    EXPECT_EQ(between.status, 0);
    EXPECT_EQ(between.out, ucs4le("AB"));

    // The output file must come into being even though there is nothing to write to it.
    const std::string output = (dir.path() / "out").string();
    const run_result to_file = run_icvconv(pair_args({"-o", output, empty}));
    EXPECT_EQ(to_file.status, 0);
    EXPECT_TRUE(fs::exists(output));
    EXPECT_EQ(read_file(output), "");
}

// A4 needs a second byte, so at the end of input it is cut off, not illegal. No policy may
// therefore drop or replace it, and the status is 1 even under those that let illegal input pass.
TEST(IcvconvHostileInput, LoneLeadByteIsAnIncompleteCharacterUnderEveryPolicy) {
    scratch_dir dir;
    const std::string lead = dir.write("lead", "\xA4");
    const std::string message = "incomplete character at end of input (byte 0)";
    for (const std::string &policy : POLICIES) {
        SCOPED_TRACE(policy);
        const run_result file = run_icvconv(pair_args({"--illegal=" + policy, lead}));
        EXPECT_EQ(file.status, 1);
        EXPECT_EQ(file.out, "");
        EXPECT_EQ(file.err, error_line(lead, message));

        const run_result input =
            run_icvconv(pair_args({"--illegal=" + policy}), {.stdin_bytes = "\xA4"});
        EXPECT_EQ(input.status, 1);
        EXPECT_EQ(input.out, "");
        EXPECT_EQ(input.err, error_line(STDIN_NAME, message));
    }
}

// Each illegal sequence is one unit of the policy: one "?", one hex group
// per byte, or nothing; and the stop policy reports the first one.
TEST(IcvconvHostileInput, FloodOfIllegalInputGivesExactlyOneReplacementPerSequence) {
    struct flood_case {
        const char *what;
        std::string unit; // one illegal sequence, repeated FLOOD_LENGTH times
        std::string policy;
        std::string output_unit;
        int status;
        std::string message;
        // The count printed at the end of a run. Among the cases below only subst expects one;
        // drop and hex succeed without a word.
        std::string tally = "";
    };
    const std::string substituted =
        "icvconv: " + std::to_string(FLOOD_LENGTH) +
        " illegal input sequences were replaced by the replacement character\n";
    const std::string never_first = "\x80";
    // Only the A4 is illegal. The line feed must survive as a character of its own, so subst turns
    // the two bytes into "?" and a line feed rather than a single "?".
    const std::string lead_and_line_feed = "\xA4\n";
    // Under stop the very first unit is illegal, so nothing is written and the status is 1. The
    // other policies handle each sequence and end with 0.
    const flood_case cases[] = {
        {"bytes that begin no character", never_first, "stop", "", 1,
         "illegal input sequence at byte 0 (80)"},
        {"bytes that begin no character", never_first, "drop", "", 0, ""},
        {"bytes that begin no character", never_first, "subst", ucs4le("?"), 0, "", substituted},
        {"bytes that begin no character", never_first, "hex", ucs4le("IL--80"), 0, ""},
        {"leads followed by a line feed", lead_and_line_feed, "stop", "", 1,
         "illegal input sequence at byte 0 (A4)"},
        {"leads followed by a line feed", lead_and_line_feed, "subst", ucs4le("?\n"), 0, "",
         substituted},
        {"leads followed by a line feed", lead_and_line_feed, "hex", ucs4le("IL--A4\n"), 0, ""},
    };
    scratch_dir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + c.policy);
        const std::string file = dir.write("flood", repeated(c.unit, FLOOD_LENGTH));
        const run_result got = run_icvconv(pair_args({"--illegal=" + c.policy, file}));
        EXPECT_EQ(got.status, c.status);
        // Checked apart from the content so that a wrong count shows as two numbers. For hex,
        // "IL--80" is 6 characters of 4 bytes, so a million units give 24,000,000 bytes.
        EXPECT_EQ(got.out.size(), c.output_unit.size() * FLOOD_LENGTH);
        // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing megabytes of text,
        // as EXPECT_EQ would.
        EXPECT_TRUE(got.out == repeated(c.output_unit, FLOOD_LENGTH)) << "output differs";
        EXPECT_EQ(got.err, (c.message.empty() ? "" : error_line(file, c.message)) + c.tally);
    }
}

// A directory opens like a file and fails only when read: the read error of
// a file that exists. The run goes on with the next input. A closed standard
// input fails to be read too, even when the output file is created where it
// would be found.
TEST(IcvconvHostileInput, UnreadableInputIsReportedAndTheOthersAreStillConverted) {
    scratch_dir dir;
    const std::string good = dir.write("good", "AB");
    const std::string folder = (dir.path() / "folder").string();
    fs::create_directory(folder);

    // The good file stands on both sides of the directory: the second "AB" shows that the run went
    // on, and the status stays 1 although the last input succeeded.
    const run_result named = run_icvconv(pair_args({good, folder, good}));
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.out, ucs4le("ABAB"));
    EXPECT_EQ(named.err, error_line(folder, strerror(EISDIR)));

    const run_result input = run_icvconv(PAIR, {.stdin_path = folder});
    EXPECT_EQ(input.status, 1);
    EXPECT_EQ(input.out, "");
    EXPECT_EQ(input.err, error_line(STDIN_NAME, strerror(EISDIR)));

    const std::string output = (dir.path() / "out").string();
    // Standard input is read by default, by default with -o, and by name. A new file gets the
    // lowest free descriptor, so with standard input closed the output could land on descriptor 0
    // and be read as empty input instead of failing with EBADF.
    for (const auto &args :
         {pair_args({}), pair_args({"-o", output}), pair_args({"-o", output, "-"})}) {
        const run_result closed = run_icvconv(args, {.stdin_closed = true});
        EXPECT_EQ(closed.status, 1);
        EXPECT_EQ(closed.out, "");
        EXPECT_EQ(closed.err, error_line(STDIN_NAME, strerror(EBADF)));
    }
}

// The write error ends the run: later inputs are not read, and a conversion
// error met on the way does not hide it.
TEST(IcvconvWriteErrors, OutputThatCannotBeWrittenExitsWithTwoAndOneMessage) {
    scratch_dir dir;
    const std::string good = dir.write("good", "AB");
    // The two good characters leave output to write before the illegal byte, so both errors are
    // met in one run. Only the write error may be printed.
    const std::string damaged = dir.write("damaged", "AB\x80");
    // Never created. If the run went on after the write error, opening this input would add a
    // second message and break the exact comparison of standard error.
    const std::string missing = (dir.path() / "missing").string();
    const std::string folder = (dir.path() / "folder").string();
    fs::create_directory(folder);
    const std::string in_missing_dir = (dir.path() / "no" / "such" / "out").string();
    struct write_case {
        const char *what;
        std::vector<std::string> args;
        run_options options;
        std::string message;
    };
    const std::string full = "No space left on device";
    const write_case cases[] = {
        {"-o onto a full device",
         {"-o", "/dev/full", good, missing},
         {},
         error_line("/dev/full", full)},
        {"standard output on a full device",
         {good, missing},
         {.stdout_path = "/dev/full"},
         error_line("standard output", full)},
        {"full device and illegal input",
         {damaged},
         {.stdout_path = "/dev/full"},
         error_line("standard output", full)},
        {"closed standard output",
         {good, missing},
         {.stdout_closed = true},
         error_line("standard output", strerror(EBADF))},
        {"-o in a directory that does not exist",
         {"-o", in_missing_dir, good},
         {},
         error_line(in_missing_dir, strerror(ENOENT))},
        {"-o naming a directory", {"-o", folder, good}, {}, error_line(folder, strerror(EISDIR))},
    };
    // The text is spelled out above, so this stops the test early where the C library words ENOSPC
    // differently, instead of failing case by case.
    ASSERT_EQ(full, strerror(ENOSPC));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const run_result got = run_icvconv(pair_args(c.args), c.options);
        // Status 2 is kept for output errors and outranks the 1 that the damaged input would give
        // by itself.
        EXPECT_EQ(got.status, 2);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, c.message);
    }
    // A failed run must not create missing parent directories, nor leave anything inside the
    // directory named as output.
    EXPECT_FALSE(fs::exists(dir.path() / "no"));
    EXPECT_EQ(entries_in(folder), 0u);
}

// A file size limit makes the disk fill up part way through the output, the
// way a real full disk does.
TEST(IcvconvWriteErrors, OutputCutShortByAFullDiskNeverTakesThePlaceOfTheTarget) {
    // The 100,000 characters below become 400,000 bytes of UCS-4LE, so the limit of 16 x 512 =
    // 8192 bytes is met long before the end.
    constexpr unsigned LIMIT_BLOCKS = 16; // 8 KiB, a fraction of the output
    const std::string input = std::string(100'000, 'A');
    // Unlike a full disk, the limit reports EFBIG. Passing it also raises SIGXFSZ, which by
    // default kills the process, so status 2 and a message are possible only if that signal does
    // not end icvconv.
    const std::string too_large = strerror(EFBIG);
    const run_options limited = {.file_size_limit_blocks = LIMIT_BLOCKS};
    scratch_dir dir;
    const std::string source = dir.write("source", input);

    // An earlier result must survive a failed run byte for byte, which rules out truncating the
    // target before the new output is complete.
    const std::string existing = dir.write("existing", "earlier output\n");
    const run_result over = run_icvconv(pair_args({"-o", existing, source}), limited);
    EXPECT_EQ(over.status, 2);
    EXPECT_EQ(over.err, error_line(existing, too_large));
    EXPECT_EQ(read_file(existing), "earlier output\n");

    // With no earlier file, the failed run must leave none, since a partial file could be taken
    // for a result.
    const std::string fresh = (dir.path() / "fresh").string();
    const run_result created = run_icvconv(pair_args({"-o", fresh, source}), limited);
    EXPECT_EQ(created.status, 2);
    EXPECT_EQ(created.err, error_line(fresh, too_large));
    EXPECT_FALSE(fs::exists(fresh));

    // Input and output are the same file here, so writing in place would destroy the only copy of
    // the source.
    const run_result onto_input = run_icvconv(pair_args({"-o", source, source}), limited);
    EXPECT_EQ(onto_input.status, 2);
    EXPECT_EQ(onto_input.err, error_line(source, too_large));
    EXPECT_TRUE(read_file(source) == input);

    // Only source and existing may remain after the three failed runs.
    EXPECT_EQ(entries_in(dir.path()), 2u) << "a temporary file was left behind";

    const run_result piped = run_icvconv(pair_args({source}), limited);
    EXPECT_EQ(piped.status, 2);
    EXPECT_EQ(piped.err, error_line("standard output", too_large));
    // Standard output cannot be taken back, so what fitted stays: 8192 bytes, or 2048 whole
    // characters. File size limits do not apply to pipes, so this count relies on run_icvconv
    // capturing the output in a regular file.
    EXPECT_EQ(piped.out.size(), LIMIT_BLOCKS * 512u);
}
