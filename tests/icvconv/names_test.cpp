// Codeset names and suffixes as icvconv users type them: aliases in any
// case, //IGNORE with the exit status iconv(1) gives after dropping, and
// //TRANSLIT, alone or together; -l shows the other names.
#include "tests/icvconv/run_icvconv.h"
#include "tests/support/module_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using icv_test::ucs4le;
using icvconv_test::run_icvconv;
using icvconv_test::run_result;
using icvconv_test::scratch_dir;

namespace {

// Takes both codeset names, because the tests here vary them and hang suffixes on them. `more`
// follows the names and may hold options as well as input files.
std::vector<std::string> args_of(const std::string &from, const std::string &to,
                                 const std::vector<std::string> &more = {}) {
    std::vector<std::string> args = {"-f", from, "-t", to};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// `offset` counts from 0 within the named input. The line feed is included, so the lines of
// several inputs can simply be joined.
std::string dropped_line(const std::string &file, int offset) {
    return "icvconv: " + file + ": illegal input dropped, the first at byte " +
           std::to_string(offset) + "\n";
}

} // namespace

TEST(IcvconvNames, AliasesInAnyCaseNameTheSameConversion) {
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"BIG5-HKSCS:2004", "UTF-32LE"},
        {"big5hkscs2004", "ucs-4le"},
        {"Big5-Hkscs2004", "utf-32le"},
    };
    for (const auto &[from, to] : pairs) {
        SCOPED_TRACE(from + " -> " + to);
        const run_result got = run_icvconv(args_of(from, to), {.stdin_bytes = "A\xA4\x40"});
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.out, ucs4le("A") + ucs4le(0x4E00));
    }
    // The other direction, with an alias on each side: E4 B8 80 is U+4E00 in UTF-8, the character
    // that A4 40 gave above.
    const run_result utf8 =
        run_icvconv(args_of("utf8", "big5-hkscs:2004"), {.stdin_bytes = "A\xE4\xB8\x80"});
    EXPECT_EQ(utf8.status, 0) << utf8.err;
    EXPECT_EQ(utf8.out, "A\xA4\x40");
}

TEST(IcvconvNames, ListShowsTheOtherNamesOfEachCodeset) {
    const run_result got = run_icvconv({"-l"});
    EXPECT_EQ(got.status, 0);
    EXPECT_NE(got.out.find("BIG5-HKSCS2004 -> UCS-4LE\n"), std::string::npos) << got.out;
    // The block is matched as one string, so the order of the codesets and of the names in a line
    // counts, and a codeset without other names, such as UTF-16, may not appear between them.
    EXPECT_NE(got.out.find("\nOther names of the codesets, matched without regard to case:\n"
                           "BIG5-HKSCS2004: BIG5-HKSCS:2004 BIG5HKSCS2004\n"
                           "UCS-4LE: UTF-32LE\n"
                           "UTF-32BE: UCS-4BE\n"
                           "UTF-8: UTF8\n"),
              std::string::npos)
        << got.out;
}

TEST(IcvconvNames, ListShowsTheUtf16AndUtf32ConversionsBothWays) {
    const run_result got = run_icvconv({"-l"});
    EXPECT_EQ(got.status, 0);
    for (const char *form : {"UTF-16LE", "UTF-16BE", "UTF-16", "UTF-32BE", "UTF-32"}) {
        // The line feed after the name keeps "UTF-16" from being found in the line for "UTF-16LE".
        EXPECT_NE(got.out.find(std::string("BIG5-HKSCS2004 -> ") + form + "\n"), std::string::npos)
            << got.out;
        // The line feed in front makes the name start its line, so this direction has to have an
        // entry of its own.
        EXPECT_NE(got.out.find(std::string("\n") + form + " -> BIG5-HKSCS2004\n"),
                  std::string::npos)
            << got.out;
    }
}

namespace {

const std::string LIST_HINT =
    "icvconv: 'icvconv -l' lists the conversions and the names of their codesets\n";

// `close` may hold several names already joined, as in "UCS-4BE or UCS-4LE", and is put in as it
// stands. When it is empty, the line ends after the unknown name, with no question.
std::string unknown_line(const std::string &name, const std::string &close = "") {
    return "icvconv: no codeset here goes by the name " + name +
           (close.empty() ? "" : "; did you mean " + close + "?") + "\n";
}

// The message of a conversion that could not be opened, and the hints after it.
std::string hints_after_first_line(const std::string &err) {
    // The first line says what failed and is skipped, so that callers can compare the rest
    // exactly. A text that ends at its first line feed gives an empty string, because substr
    // accepts a start equal to the length.
    const size_t end = err.find('\n');
    return end == std::string::npos ? "" : err.substr(end + 1);
}

} // namespace

// The name everyone types first is no alias (elsewhere it means a later
// table), but the close names are suggested, and -l.
TEST(IcvconvNames, AnUnknownNameGetsTheCloseNamesAndTheList) {
    struct hint_case {
        std::string from;
        std::string to;
        std::string hints;
    };
    // The rows show that a suffix is taken off before the name is reported ("UTF-7//IGNORE" gives
    // UTF-7), that an unknown source is named before an unknown target, and that a name with
    // nothing close to it gets no suggestion. Two known names without a conversion between them
    // get the list hint alone.
    const hint_case cases[] = {
        {"BIG5-HKSCS", "UTF-8", unknown_line("BIG5-HKSCS", "BIG5-HKSCS2004") + LIST_HINT},
        {"big5-hkscs:2008", "utf8", unknown_line("big5-hkscs:2008", "BIG5-HKSCS:2004") + LIST_HINT},
        {"UTF-8", "UTF-7//IGNORE", unknown_line("UTF-7", "UTF-8") + LIST_HINT},
        {"ucs4", "BIG5",
         unknown_line("ucs4", "UCS-4BE or UCS-4LE") + unknown_line("BIG5", "BIG5HKSCS2004") +
             LIST_HINT},
        {"KOI8-R", "BIG5-HKSCS:2004", unknown_line("KOI8-R") + LIST_HINT},
        {"UTF-8", "UCS-4LE", LIST_HINT},
    };
    for (const hint_case &c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        const run_result got = run_icvconv(args_of(c.from, c.to), {.stdin_bytes = "A"});
        EXPECT_EQ(got.status, 2);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(hints_after_first_line(got.err), c.hints) << got.err;
    }
}

// The names come from the module directory and the framework, not from a
// list of icvconv's own.
TEST(IcvconvNames, CloseNamesComeFromTheModuleDirectory) {
    scratch_dir dir;
    // The file can be empty because the codeset names are taken from its name. "EUC-TWN" is one
    // letter longer than "EUC-TW", so that name is suggested; UTF-8 is known and gets no line.
    dir.write("EUC-TW%UTF-8.so", "");
    const run_result got = run_icvconv(args_of("EUC-TWN", "UTF-8"),
                                       {.env = {{"ICV_MODULE_PATH", dir.path().string()}}});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(hints_after_first_line(got.err), unknown_line("EUC-TWN", "EUC-TW") + LIST_HINT)
        << got.err;
}

// As the C library's iconv(1): //IGNORE drops illegal input and exits with
// 1 when it did, -c drops it and exits with 0.
TEST(IcvconvSuffixes, IgnoreDropsAndTheExitStatusSaysSo) {
    scratch_dir dir;
    // The illegal bytes stand at offsets 1, 3 and 4, and the one message expected names just the
    // first.
    const std::string damaged = dir.write("damaged", "A\x80"
                                                     "B\x80\x80"
                                                     "C");
    const std::string clean = dir.write("clean", "D");
    struct ignore_case {
        const char *what;
        std::vector<std::string> options;
        std::vector<std::string> inputs;
        int status;
        std::string err;
    };
    // //IGNORE by itself turns a drop into status 1 and a message; -c or --illegal=drop beside it
    // brings back status 0 and silence. Offsets start over with each input: in "EF", 80 on
    // standard input the drop is at byte 2, whatever was read before.
    const ignore_case cases[] = {
        {"one damaged input", {}, {damaged}, 1, dropped_line(damaged, 1)},
        {"each input says where it first dropped",
         {},
         {clean, damaged, "-"},
         1,
         dropped_line(damaged, 1) + dropped_line("(standard input)", 2)},
        {"nothing to drop", {}, {clean}, 0, ""},
        {"-c asks for the drop", {"-c"}, {damaged}, 0, ""},
        {"--illegal=drop asks for it too", {"--illegal=drop"}, {damaged}, 0, ""},
        {"-s keeps the status and leaves out the message", {"-s"}, {damaged}, 1, ""},
        {"small buffers", {"--buffer-size=1"}, {damaged}, 1, dropped_line(damaged, 1)},
    };
    for (const std::string target : {"UCS-4LE//IGNORE", "ucs-4le//ignore"}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(target + ", " + c.what);
            std::vector<std::string> args = args_of("BIG5-HKSCS2004", target, c.options);
            args.insert(args.end(), c.inputs.begin(), c.inputs.end());
            // Standard input is filled for each row, but it counts just in the row that has "-"
            // among its inputs; the loop below gives that operand its "EF" in the last branch.
            const run_result got = run_icvconv(args, {.stdin_bytes = "EF\x80"});
            EXPECT_EQ(got.status, c.status);
            EXPECT_EQ(got.err, c.err);
            std::string expected;
            for (const std::string &input : c.inputs)
                expected += input == damaged ? ucs4le("ABC")
                            : input == clean ? ucs4le("D")
                                             : ucs4le("EF");
            EXPECT_EQ(got.out, expected);
        }
    }
}

// No transliteration library serves the built modules, so what the target
// lacks falls back to "?".
TEST(IcvconvSuffixes, TranslitAloneAndWithIgnore) {
    // Three characters of four bytes each, 12 in all; U+0E01 is the one that the target lacks.
    const std::string lacking = ucs4le("A") + ucs4le(0x0E01) + ucs4le("B");
    const std::string fate =
        "transliterated, or replaced by \"?\" where there is no transliteration\n";
    const run_result translit =
        run_icvconv(args_of("UTF-32LE", "BIG5-HKSCS2004//TRANSLIT"), {.stdin_bytes = lacking});
    EXPECT_EQ(translit.status, 0);
    EXPECT_EQ(translit.out, "A?B");
    EXPECT_EQ(translit.err, "icvconv: 1 character that BIG5-HKSCS2004 lacks was " + fate);

    // D800 is a surrogate and so no valid UCS-4 character. It comes after the 12 bytes of
    // `lacking`, hence the offset 12 in the message below.
    const std::string also_illegal = lacking + ucs4le(0xD800) + ucs4le("C");
    for (const std::string target :
         {"BIG5-HKSCS2004//TRANSLIT//IGNORE", "BIG5-HKSCS2004//IGNORE//TRANSLIT"}) {
        SCOPED_TRACE(target);
        const run_result both =
            run_icvconv(args_of("UCS-4LE", target), {.stdin_bytes = also_illegal});
        // Each suffix keeps its own effect in either order. The "?" alone left the status at 0
        // above, so the 1 comes from the dropped D800. The line about the drop comes before the
        // count of replaced characters.
        EXPECT_EQ(both.status, 1);
        EXPECT_EQ(both.out, "A?BC");
        EXPECT_EQ(both.err, dropped_line("(standard input)", 12) +
                                "icvconv: 1 character that BIG5-HKSCS2004 lacks was " + fate);
    }

    // An unknown suffix is refused before anything is converted, so the output stays empty even
    // though the input holds valid characters.
    const run_result unknown =
        run_icvconv(args_of("UCS-4LE", "BIG5-HKSCS2004//NOPE"), {.stdin_bytes = lacking});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("invalid suffix in the codeset name"), std::string::npos)
        << unknown.err;
}
