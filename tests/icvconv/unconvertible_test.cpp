// Characters the target lacks, as icvconv users choose what becomes of
// them: --unconvertible=stop|subst|drop|hex, -c and //IGNORE, which drop
// them, and //TRANSLIT, which spells them from the user's locale.
#include "tests/icvconv/run_icvconv.h"
#include "tests/support/module_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using icv_test::ucs4le;
using icvconv_test::run_icvconv;
using icvconv_test::run_options;
using icvconv_test::run_result;
using icvconv_test::scratch_dir;

namespace {

// The bare name serves both as the -t argument and in expected messages. Cases that append
// //IGNORE still expect messages with the bare name.
const std::string BIG5 = "BIG5-HKSCS2004";
const std::string EURO_UTF8 = "\xE2\x82\xAC";
// The count fits one euro sign, whose UTF-8 form is the three bytes E2 82 AC. Each case appends
// its own ending, so an input with more characters to replace needs another count.
const std::string SUMMARY_UTF8 = "icvconv: characters that BIG5-HKSCS2004 lacks (3 bytes of input) "
                                 "were ";

// The extra arguments go last, so a caller that names an input file puts it at the end of `more`,
// after its options.
std::vector<std::string> args_of(const std::string &from, const std::string &to,
                                 const std::vector<std::string> &more) {
    std::vector<std::string> args = {"-f", from, "-t", to};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

} // namespace

TEST(IcvconvUnconvertible, EachPolicyAndTheOptionsThatDrop) {
    struct policy_case {
        std::string to;
        std::vector<std::string> options;
        std::string out;
        int status;
        std::string err;
    };
    // Offsets count from zero: "Ab" fills bytes 0 and 1, so the euro sign starts at byte 2.
    const std::string stop_line =
        "icvconv: (standard input): U+20AC, which BIG5-HKSCS2004 lacks, at byte 2 (E2 82 AC)\n";
    // All cases convert "Ab", the euro sign, "c" and U+4E00, which becomes A4 40. Under hex each
    // input byte of the euro sign gets its own NI--XX, hence three groups. Stop keeps only the
    // "Ab" before it. The status separates -c from //IGNORE: both drop the character, but //IGNORE
    // exits with 1, and -s silences the message without changing that.
    const std::vector<policy_case> cases = {
        {BIG5, {}, "Ab?c\xA4\x40", 0, SUMMARY_UTF8 + "replaced by \"?\"\n"},
        {BIG5, {"--unconvertible=subst"}, "Ab?c\xA4\x40", 0, SUMMARY_UTF8 + "replaced by \"?\"\n"},
        {BIG5, {"--unconvertible=drop"}, "Abc\xA4\x40", 0, SUMMARY_UTF8 + "dropped\n"},
        {BIG5,
         {"--unconvertible=hex"},
         "AbNI--E2NI--82NI--ACc\xA4\x40",
         0,
         SUMMARY_UTF8 + "written as NI--XX\n"},
        {BIG5, {"--unconvertible=stop"}, "Ab", 1, stop_line},
        {BIG5, {"-c"}, "Abc\xA4\x40", 0, SUMMARY_UTF8 + "dropped\n"},
        {BIG5 + "//IGNORE", {}, "Abc\xA4\x40", 1, SUMMARY_UTF8 + "dropped\n"},
        {BIG5 + "//IGNORE", {"-s"}, "Abc\xA4\x40", 1, ""},
        // The option chosen wins over what -c and //IGNORE choose.
        {BIG5 + "//IGNORE",
         {"--unconvertible=subst"},
         "Ab?c\xA4\x40",
         0,
         SUMMARY_UTF8 + "replaced by \"?\"\n"},
        {BIG5, {"-c", "--unconvertible=stop"}, "Ab", 1, stop_line},
    };
    for (const policy_case &p : cases) {
        std::string shown = p.to;
        for (const std::string &option : p.options)
            shown += " " + option;
        SCOPED_TRACE(shown);
        const run_result got = run_icvconv(
            args_of("UTF-8", p.to, p.options),
            {.stdin_bytes = "Ab" + EURO_UTF8 + "c\xE4\xB8\x80", .env = {{"LC_ALL", "C"}}});
        EXPECT_EQ(got.out, p.out);
        EXPECT_EQ(got.status, p.status);
        EXPECT_EQ(got.err, p.err);
    }
}

// The offset is the character's, whatever the buffers, and the output is
// everything before it.
TEST(IcvconvUnconvertible, StopGivesTheOffsetWhateverTheBuffers) {
    std::string text;
    for (int line = 0; line < 3000; ++line)
        text += "line \xE4\xB8\x80\xC3\x8A\n"; // 一 and Ê, which waits for a mark
    const size_t at = text.size() - 200 * 11;
    const std::string input = text.substr(0, at) + "\xE2\x84\xA2" + text.substr(at);
    // Decodes UTF-8 by lead byte alone, which is enough for this text of well-formed sequences of
    // one to three bytes. For E2 84 A2 it starts with 2, then makes 0x84, then 0x2122.
    const std::string ucs4_input = [&] {
        std::string bytes;
        for (size_t i = 0; i < input.size();) {
            const auto lead = static_cast<unsigned char>(input[i]);
            const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
            uint32_t c = len == 1 ? lead : len == 2 ? lead & 0x1F : lead & 0x0F;
            for (size_t k = 1; k < len; ++k)
                c = c << 6 | (static_cast<unsigned char>(input[i + k]) & 0x3F);
            bytes += ucs4le(c);
            i += len;
        }
        return bytes;
    }();
    scratch_dir dir;
    struct source_case {
        std::string from;
        std::string file;
        size_t offset;
        std::string bytes;
    };
    // In UCS-4 a line is 8 characters of 4 bytes, so 2800 lines put the character at byte 89600.
    // The bytes quoted in the message are those of the source encoding, which is why they differ
    // between the two rows.
    for (const source_case &s :
         {source_case{"UTF-8", dir.write("utf8", input), at, "E2 84 A2"},
          source_case{"UCS-4LE", dir.write("ucs4", ucs4_input), at / 11 * 4 * 8, "22 21 00 00"}}) {
        // The reference run names no policy, so it replaces the character and carries on. Only its
        // output up to that point is compared below.
        const run_result whole = run_icvconv(args_of(s.from, BIG5, {"-j", "1", s.file}));
        // Seven bytes are less than one line and no multiple of 4, so characters straddle buffer
        // ends in both encodings. The largest size holds the whole UTF-8 input but not the 96004
        // bytes of UCS-4.
        for (const char *buffer : {"7", "4099", "65536"}) {
            for (const std::vector<std::string> &jobs :
                 {std::vector<std::string>{"-j", "1"},
                  std::vector<std::string>{"-j", "4", "--piece-size=1000"}}) {
                std::vector<std::string> options = jobs;
                options.insert(options.end(), {std::string("--buffer-size=") + buffer,
                                               "--unconvertible=stop", s.file});
                SCOPED_TRACE(s.from + ", buffer " + buffer + ", " + jobs[0] + " " + jobs[1]);
                const run_result got = run_icvconv(args_of(s.from, BIG5, options));
                EXPECT_EQ(got.status, 1);
                EXPECT_EQ(got.err, "icvconv: " + s.file + ": U+2122, which " + BIG5 +
                                       " lacks, at byte " + std::to_string(s.offset) + " (" +
                                       s.bytes + ")\n");
                // Each converted line is 10 bytes, since both non-ASCII characters take two in the
                // target. The 2800 lines before the character give 28000 bytes.
                const std::string before = whole.out.substr(0, at / 11 * 10);
                // Comparing inside EXPECT_TRUE keeps a failure from printing both outputs of 28000
                // bytes.
                EXPECT_TRUE(got.out == before) << "the output before the character";
            }
        }
    }
}

// //TRANSLIT spells from the locale of the environment, as iconv(1) does.
TEST(IcvconvUnconvertible, TranslitFollowsTheLocale) {
    // The four characters are the euro sign, ä, U+2122 and U+0E01. Only ä depends on the locale
    // here: "?" under C, "a" under C.UTF-8. U+0E01 has no spelling in either and becomes "?", yet
    // the status stays 0.
    const std::string input = EURO_UTF8 + " \xC3\xA4 \xE2\x84\xA2 \xE0\xB8\x81";
    for (const auto &[locale, expected] :
         {std::pair<std::string, std::string>{"C", "EUR ? (TM) ?"},
          std::pair<std::string, std::string>{"C.UTF-8", "EUR a (TM) ?"}}) {
        SCOPED_TRACE(locale);
        const run_result got = run_icvconv(args_of("UTF-8", BIG5 + "//TRANSLIT", {"-s"}),
                                           {.stdin_bytes = input, .env = {{"LC_ALL", locale}}});
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.out, expected);
    }
}
