// icvconv -j: an input converted in pieces on several threads gives the
// output, exit status and messages of -j 1, whatever the pieces' size, the
// pair, the policy and where illegal input falls. Small pieces (the
// --piece-size testing aid) put many cuts into small fixtures.
#include "tests/icvconv/run_icvconv.h"
#include "tests/support/module_loader.h"
#include "tests/support/unicode_forms.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

using icv_test::ucs4;
using icv_test::ucs4le;
using icvconv_test::read_file;
using icvconv_test::run_icvconv;
using icvconv_test::run_options;
using icvconv_test::run_result;
using icvconv_test::scratch_dir;

namespace {

const std::string BIG5 = "BIG5-HKSCS2004";
const std::string UTF8 = "UTF-8";
const std::string UCS4 = "UCS-4LE";
constexpr unsigned PIECE_THREADS = 4; // what in_pieces asks for

unsigned available_processors() {
    cpu_set_t allowed;
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0
               ? static_cast<unsigned>(CPU_COUNT(&allowed))
               : 1;
}

std::string threads_line(unsigned threads) {
    return "on " + std::to_string(threads) + " threads";
}

// What --verbose says for in_pieces: -j is capped at the processors.
const std::string THREADS_LINE = threads_line(std::min(PIECE_THREADS, available_processors()));

// What a pair's input is drawn from: characters, illegal sequences that
// are put in rarely, and the start of a character that may end the input.
struct pair_case {
    std::string from;
    std::string to;
    std::vector<std::string> characters;
    std::vector<std::string> illegal;
    std::string cut_character;
};

// Characters around every kind of cut: line feeds and ASCII where cuts
// fall, two-byte codes, codes mapped to two characters or to U+FFFD, Ê and
// ê with and without the marks that compose with them, byte-order marks,
// characters the target lacks, and a lead followed by a line feed.
const std::vector<pair_case> PAIRS = {
    {BIG5,
     UCS4,
     {"A", "\n", " ", "-", "\x7F", "\xA4\x40", "\x88\x45", "\xFE\xFE", "\x88\x62", "\xA1\x5A"},
     {"\x80", "\x81\x40", "\xA4\n", "\xFF"},
     "\xA4"},
    {BIG5,
     UTF8,
     {"A", "\n", "7", "\xA4\x40", "\x88\x45", "\x88\x62", "\x88\x66", "\xA1\x5A", "\xF9\xFE"},
     {"\x80", "\x81\x40", "\xA4\n", "\xFF"},
     "\xFE"},
    {UTF8,
     BIG5,
     {"A", "\n", " ", "\xC3\x8A", "\xC3\xAA", "\xCC\x84", "\xCC\x8C", "\xE4\xB8\x80",
      "\xEF\xBB\xBF", "\n\xEF\xBB\xBF", "\xE0\xB8\x81"},
     {"\xFF", "\xE0\x80", "\xC3\n"},
     "\xE4\xB8"},
    {UCS4,
     BIG5,
     {ucs4({'A'}), ucs4({'\n'}), ucs4({0xCA}), ucs4({0xEA}), ucs4({0x304}), ucs4({0x30C}),
      ucs4({0x4E00}), ucs4({0xFEFF}), ucs4({0x0E01}), ucs4({'\n', 0xCA, 0x304})},
     {ucs4({0xD800}), ucs4({0xFFFE})},
     "\x41\x00"},
};

const std::vector<std::vector<std::string>> POLICIES = {
    {}, {"-c"}, {"--illegal=subst"}, {"--illegal=hex"}, {"--illegal=drop"}};

// Mostly characters; now and then illegal input, after the first half so
// that it lands in a later piece; sometimes a character cut off at the end.
std::string random_input(const pair_case &pair, std::mt19937 &random, size_t characters) {
    std::uniform_int_distribution<size_t> pick(0, pair.characters.size() - 1);
    std::uniform_int_distribution<size_t> pick_illegal(0, pair.illegal.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::string input;
    for (size_t i = 0; i < characters; ++i) {
        if (i > characters / 2 && percent(random) == 0)
            input += pair.illegal[pick_illegal(random)];
        input += pair.characters[pick(random)];
    }
    if (percent(random) < 30)
        input += pair.cut_character;
    return input;
}

std::vector<std::string> args_of(const pair_case &pair, const std::vector<std::string> &more) {
    std::vector<std::string> args = {"-f", pair.from, "-t", pair.to};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::vector<std::string> operator+(std::vector<std::string> args,
                                   const std::vector<std::string> &more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

void expect_same_run(const run_result &pieces, const run_result &whole) {
    EXPECT_EQ(pieces.status, whole.status);
    EXPECT_TRUE(pieces.out == whole.out) << "output differs from -j 1";
    EXPECT_EQ(pieces.err, whole.err);
}

std::vector<std::string> in_pieces(size_t piece_bytes) {
    return {"-j", std::to_string(PIECE_THREADS), "--piece-size=" + std::to_string(piece_bytes)};
}

} // namespace

TEST(IcvconvJobs, PiecesGiveWhatOneThreadGivesForEveryPairAndPolicy) {
    std::mt19937 random(16);
    std::uniform_int_distribution<size_t> piece_size(1, 3000);
    std::uniform_int_distribution<int> buffer_choice(0, 2);
    const std::string buffers[] = {"65536", "4099", "7"};
    scratch_dir dir;
    for (const pair_case &pair : PAIRS) {
        for (const auto &policy : POLICIES) {
            for (int trial = 0; trial < 3; ++trial) {
                const std::string file = dir.write("input", random_input(pair, random, 6000));
                const size_t piece = piece_size(random);
                const std::string buffer = "--buffer-size=" + buffers[buffer_choice(random)];
                SCOPED_TRACE(pair.from + " -> " + pair.to + ", piece size " +
                             std::to_string(piece) + ", " + buffer + ", policy " +
                             (policy.empty() ? "stop" : policy[0]));
                const run_result whole =
                    run_icvconv(args_of(pair, policy + std::vector<std::string>{"-j", "1", file}));
                const run_result pieces = run_icvconv(
                    args_of(pair, policy + in_pieces(piece) + std::vector{buffer, file}));
                expect_same_run(pieces, whole);
            }
        }
    }
}

// The pairs into BIG5-HKSCS meet characters it lacks (Thai), which each
// policy for them treats in every piece as in one.
TEST(IcvconvJobs, PiecesGiveWhatOneThreadGivesForEveryPolicyForWhatTheTargetLacks) {
    std::mt19937 random(22);
    std::uniform_int_distribution<size_t> piece_size(1, 3000);
    const std::vector<std::vector<std::string>> policies = {
        {"--unconvertible=stop"}, {"--unconvertible=drop"}, {"--unconvertible=hex"}, {"-c"}};
    scratch_dir dir;
    for (const pair_case *pair : {&PAIRS[2], &PAIRS[3]}) {
        for (const auto &policy : policies) {
            const std::string file = dir.write("input", random_input(*pair, random, 6000));
            const size_t piece = piece_size(random);
            SCOPED_TRACE(pair->from + ", piece size " + std::to_string(piece) + ", " + policy[0]);
            const run_result whole =
                run_icvconv(args_of(*pair, policy + std::vector<std::string>{"-j", "1", file}));
            const run_result pieces =
                run_icvconv(args_of(*pair, policy + in_pieces(piece) + std::vector{file}));
            EXPECT_NE(whole.status, 2) << whole.err;
            expect_same_run(pieces, whole);
        }
    }
}

TEST(IcvconvJobs, IllegalInputInALaterPieceStopsThereWithItsOffset) {
    const pair_case &pair = PAIRS[0];
    std::string input;
    for (int line = 0; line < 2000; ++line)
        input += "line\xA4\x40\n";
    const size_t illegal_at = input.size() - 8 * 12; // at the start of a line
    input.insert(illegal_at, "\x81\x40");
    scratch_dir dir;
    const std::string file = dir.write("input", input);
    const run_result got = run_icvconv(args_of(pair, in_pieces(1000) + std::vector{file}));
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "icvconv: " + file + ": illegal input sequence at byte " +
                           std::to_string(illegal_at) + " (81 40)\n");
    const std::string before = dir.write("before", input.substr(0, illegal_at));
    EXPECT_TRUE(got.out == run_icvconv(args_of(pair, {before})).out) << "output after the stop";
}

TEST(IcvconvJobs, OutputFileAndFailedOutputAreThoseOfOneThread) {
    std::mt19937 random(2004);
    const pair_case &pair = PAIRS[1];
    scratch_dir dir;
    for (const std::string &tail : {std::string(), std::string("\x80"), pair.cut_character}) {
        SCOPED_TRACE("input ending in " + std::to_string(tail.size()) + " odd bytes");
        const std::string file = dir.write("input", random_input(pair, random, 20000) + tail);
        const std::string whole_out = (dir.path() / "whole").string();
        const std::string pieces_out = (dir.path() / "pieces").string();
        const run_result whole = run_icvconv(args_of(pair, {"-j", "1", "-o", whole_out, file}));
        const run_result pieces = run_icvconv(
            args_of(pair, in_pieces(999) + std::vector<std::string>{"-o", pieces_out, file}));
        EXPECT_EQ(pieces.status, whole.status);
        EXPECT_EQ(pieces.err, whole.err);
        EXPECT_TRUE(read_file(pieces_out) == read_file(whole_out));

        // The counts at the end (-s leaves them out) cover what was converted
        // before the output failed, which depends on the buffers.
        const run_options full{.stdout_path = "/dev/full"};
        expect_same_run(
            run_icvconv(args_of(pair, in_pieces(999) + std::vector<std::string>{"-s", file}), full),
            run_icvconv(args_of(pair, {"-s", "-j", "1", file}), full));
    }
}

// A file size limit fills the disk part way through a write of several
// pieces' buffers at once: the output stops where -j 1's does.
TEST(IcvconvJobs, AFullDiskCutsTheOutputWhereOneThreadDoes) {
    constexpr unsigned LIMIT_BLOCKS = 100; // 50 KiB, within the first pieces
    std::mt19937 random(51);
    const pair_case &pair = PAIRS[0];
    scratch_dir dir;
    const std::string file = dir.write("input", random_input(pair, random, 40000));
    const run_options limited = {.file_size_limit_blocks = LIMIT_BLOCKS};
    const run_result whole = run_icvconv(args_of(pair, {"-s", "-j", "1", file}), limited);
    const run_result pieces =
        run_icvconv(args_of(pair, in_pieces(999) + std::vector<std::string>{"-s", file}), limited);
    EXPECT_EQ(whole.status, 2);
    EXPECT_EQ(whole.out.size(), LIMIT_BLOCKS * 512u);
    expect_same_run(pieces, whole);
}

// Illegal bytes written as hex give 24 bytes of UCS-4LE each: each piece
// gives more output than its buffer holds (4 MiB), which goes to the
// writer a buffer at a time while the piece goes on.
TEST(IcvconvJobs, APieceGivingMoreThanItsBufferGoesOutInTurn) {
    if (available_processors() < 2)
        GTEST_SKIP() << "one processor: -j converts in turn";
    std::string input;
    for (int line = 0; input.size() < (1 << 20); ++line)
        input += std::string(60 + line % 7, '\x80') + "\n";
    scratch_dir dir;
    const std::string file = dir.write("input", input);
    const pair_case &pair = PAIRS[0];
    const std::vector<std::string> hex = {"--illegal=hex"};
    const run_result pieces = run_icvconv(
        args_of(pair, hex + in_pieces(300 * 1024) + std::vector<std::string>{"--verbose", file}));
    const run_result whole =
        run_icvconv(args_of(pair, hex + std::vector<std::string>{"-j", "1", "--verbose", file}));
    EXPECT_NE(pieces.err.find(THREADS_LINE), std::string::npos) << pieces.err;
    EXPECT_EQ(pieces.status, whole.status);
    EXPECT_EQ(pieces.out.size(), whole.out.size());
    EXPECT_TRUE(pieces.out == whole.out) << "output differs from -j 1";
}

TEST(IcvconvJobs, ConvertsInPiecesOnlyWhereNothingCrossesACut) {
    if (available_processors() < 2)
        GTEST_SKIP() << "one processor: -j converts in turn";
    scratch_dir dir;
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += "x\nIL--41NI--4";
    const std::string file = dir.write("hex", text);
    const pair_case &pair = PAIRS[0];
    const auto verbose = in_pieces(5) + std::vector<std::string>{"--verbose"};

    const run_result plain = run_icvconv(args_of(pair, verbose + std::vector{file}));
    EXPECT_NE(plain.err.find(THREADS_LINE), std::string::npos) << plain.err;

    // A cut may fall inside a hex sequence, which restoration reads as one.
    const run_result restored =
        run_icvconv(args_of(pair, verbose + std::vector<std::string>{"--restore-hex", file}));
    EXPECT_EQ(restored.err.find(THREADS_LINE), std::string::npos) << restored.err;
    const run_result whole = run_icvconv(args_of(pair, {"--restore-hex", "-j", "1", file}));
    EXPECT_EQ(restored.status, whole.status);
    EXPECT_TRUE(restored.out == whole.out);

    const run_result from_stdin = run_icvconv(args_of(pair, verbose), {.stdin_path = file});
    EXPECT_EQ(from_stdin.err.find(THREADS_LINE), std::string::npos) << from_stdin.err;
}

TEST(IcvconvJobs, LargeFilesUseEveryProcessorByDefault) {
    scratch_dir dir;
    const std::string small = dir.write("small", std::string(1 << 20, 'A'));
    const std::string large = dir.write("large", std::string(5 << 20, 'A'));
    const pair_case &pair = PAIRS[0];
    const run_result small_run =
        run_icvconv(args_of(pair, {"--verbose", "-o", "/dev/null", small}));
    EXPECT_EQ(small_run.err.find("threads"), std::string::npos) << small_run.err;
    const run_result large_run =
        run_icvconv(args_of(pair, {"--verbose", "-o", "/dev/null", large}));
    EXPECT_EQ(large_run.status, 0);
    const unsigned processors = std::thread::hardware_concurrency();
    if (processors > 1) {
        EXPECT_NE(large_run.err.find("threads"), std::string::npos) << large_run.err;
    }
    const run_result one = run_icvconv(args_of(pair, {"--verbose", "-j", "1", large}));
    EXPECT_EQ(one.err.find("threads"), std::string::npos) << one.err;
}

namespace {

// Keeps the calling thread, and so the children it starts, on at most
// `count` of the processors it may use, while the object lives.
class pinned_to_processors {
  public:
    explicit pinned_to_processors(unsigned count) {
        sched_getaffinity(0, sizeof previous_, &previous_);
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        for (int cpu = 0; cpu < CPU_SETSIZE && static_cast<unsigned>(CPU_COUNT(&fewer)) < count;
             ++cpu) {
            if (CPU_ISSET(cpu, &previous_))
                CPU_SET(cpu, &fewer);
        }
        sched_setaffinity(0, sizeof fewer, &fewer);
    }
    ~pinned_to_processors() { sched_setaffinity(0, sizeof previous_, &previous_); }
    pinned_to_processors(const pinned_to_processors &) = delete;
    pinned_to_processors &operator=(const pinned_to_processors &) = delete;

  private:
    cpu_set_t previous_;
};

} // namespace

// More threads than processors only cost memory: -j 1000 starts no more
// than the processors icvconv may run on.
TEST(IcvconvJobs, JobsAreCappedAtTheProcessorsAvailable) {
    scratch_dir dir;
    const std::string file = dir.write("input", std::string(64 * 1024, 'A'));
    const pair_case &pair = PAIRS[0];
    const std::vector<std::string> many = {"-j", "1000", "--piece-size=1024", "--verbose", file};
    const unsigned pinned = std::min(2u, available_processors());
    run_result got;
    {
        const pinned_to_processors pin(pinned);
        got = run_icvconv(args_of(pair, many));
    }
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, ucs4le(std::string(64 * 1024, 'A')));
    if (pinned > 1)
        EXPECT_NE(got.err.find(threads_line(pinned)), std::string::npos) << got.err;
    else
        EXPECT_EQ(got.err.find("threads"), std::string::npos) << got.err;
}

// UTF-16 and UTF-32 are cut between whole characters, never inside a
// surrogate pair, and in the byte order that a mark at the start of the file
// gives; out of BIG5-HKSCS, the mark of UTF-16 and UTF-32 is written once,
// before the first piece. Little-endian UTF-32 is read on one thread: no
// codeset here reads on past its start as it does (UCS-4LE skips U+FEFF).
TEST(IcvconvJobs, Utf16AndUtf32FilesAreCutAndGiveWhatOneThreadGives) {
    if (available_processors() < 2)
        GTEST_SKIP() << "one processor: -j converts in turn";
    struct form_case {
        icv_test::unicode_form form;
        bool big_endian_mark;
        bool read_in_pieces;
    };
    const icv_test::unicode_form utf32_big_endian = {"UTF-32", 4, false, true};
    const form_case forms[] = {
        {icv_test::UTF16LE, false, true}, {icv_test::UTF16BE, false, true},
        {icv_test::UTF16, false, true},   {icv_test::UTF32BE, false, true},
        {icv_test::UTF32, false, false},  {utf32_big_endian, true, true},
    };
    std::mt19937 random(1616);
    std::string big5hk;
    std::vector<uint32_t> code_points;
    const std::pair<std::string, uint32_t> characters[] = {{"A", 'A'},
                                                           {"\n", '\n'},
                                                           {"\xA4\x40", 0x4E00},
                                                           {"\x88\x45", 0x2010C},
                                                           {"\x8F\xEE", 0x27D54}};
    while (big5hk.size() < (3 << 20)) {
        const auto &[bytes, code_point] = characters[random() % std::size(characters)];
        big5hk += bytes;
        code_points.push_back(code_point);
    }
    scratch_dir dir;
    const std::string big5hk_file = dir.write("big5hk", big5hk);
    const auto verbose = std::vector<std::string>{"-j", "4", "--verbose"};
    for (const form_case &c : forms) {
        SCOPED_TRACE(std::string(c.form.name) + (c.big_endian_mark ? " after FE FF" : ""));
        const std::string text = (c.big_endian_mark ? icv_test::mark_of(c.form) : "") +
                                 icv_test::encoded_in(c.form, code_points);
        const std::string file = dir.write("form", text);
        const pair_case into_big5hk = {c.form.name, BIG5, {}, {}, ""};
        const run_result pieces = run_icvconv(args_of(into_big5hk, verbose + std::vector{file}));
        EXPECT_EQ(pieces.err.find(THREADS_LINE) != std::string::npos, c.read_in_pieces)
            << pieces.err;
        EXPECT_EQ(pieces.status, 0) << pieces.err;
        EXPECT_TRUE(pieces.out == big5hk) << "output differs from the BIG5-HKSCS text";
        const run_result whole = run_icvconv(args_of(into_big5hk, {"-j", "1", file}));
        EXPECT_TRUE(pieces.out == whole.out) << "output differs from -j 1";

        if (c.big_endian_mark)
            continue;
        const pair_case from_big5hk = {BIG5, c.form.name, {}, {}, ""};
        const run_result written =
            run_icvconv(args_of(from_big5hk, verbose + std::vector{big5hk_file}));
        EXPECT_NE(written.err.find(THREADS_LINE), std::string::npos) << written.err;
        EXPECT_EQ(written.status, 0) << written.err;
        EXPECT_TRUE(written.out == icv_test::mark_of(c.form) + text)
            << "not the text with one mark at the start";
    }
}
