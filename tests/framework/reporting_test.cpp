// What the framework and the modules report: the codeset registry through
// icv_codeset_info, checked against the modules where they can show it, and
// the requests about a converter's stops and counts, through a loaded
// module.
#include "framework/icv.h"
#include "tests/support/module_loader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Checks what the framework and its modules say about codesets and about a converter's stops and
// counts. The CodesetInfo tests look names up in the registry and then run served modules, so that
// the bytes a row gives for U+FFFD are compared with real conversions. The Requests tests call a
// loaded module's own entry points: they open a converter, convert, ask for a number and close.
// Those numbers belong to the converter and change with each conversion or flush, so the order of
// calls within a test matters.
constexpr size_t CALL_FAILED = static_cast<size_t>(-1);

TEST(CodesetInfo, KnowsEveryNameInAnyCaseAndRefusesOthers) {
    icv_codeset info;
    // The lookup ignores case and accepts other names for a codeset, but the row has one name of
    // its own: asking for "utf-32le" gives UCS-4LE. Code that compares codesets must use the
    // returned name and not the one it asked for.
    ASSERT_EQ(icv_codeset_info("utf-32le", &info), 0);
    EXPECT_STREQ(info.name, "UCS-4LE");
    EXPECT_EQ(info.unit_bytes, 4U);
    EXPECT_EQ(info.mark_read, ICV_MARK_SKIPPED_ANYWHERE);
    ASSERT_EQ(icv_codeset_info("Ucs-4Be", &info), 0);
    EXPECT_STREQ(info.name, "UTF-32BE");
    EXPECT_TRUE(info.big_endian);
    ASSERT_EQ(icv_codeset_info("UTF-16", &info), 0);
    EXPECT_EQ(info.mark_read, ICV_MARK_SETS_ORDER);
    EXPECT_TRUE(info.mark_written);
    EXPECT_STREQ(info.read_on_as_big, "UTF-16BE");
    EXPECT_STREQ(info.written_on_as, "UTF-16LE");
    ASSERT_EQ(icv_codeset_info("big5-hkscs:2004", &info), 0);
    EXPECT_STREQ(info.name, "BIG5-HKSCS2004");
    // A codeset may have no replacement bytes at all, so a caller has to test the pointer before
    // building a string from it.
    EXPECT_EQ(info.replacement, nullptr);
    EXPECT_EQ(info.replacement_bytes, 0U);
    EXPECT_EQ(info.cut_rule, ICV_CUT_AFTER_LONE_BYTE);
    // The array is a bitmap with one bit for each byte value: byte b is bit b % 8 of element b /
    // 8. A newline, 10, is bit 2 of element 1, and A4, 164, is bit 4 of element 20. The shift
    // binds tighter than the mask, so no parentheses are needed.
    EXPECT_TRUE(info.lone_bytes['\n' / 8] & 1 << '\n' % 8);
    EXPECT_FALSE(info.lone_bytes[0xA4 / 8] & 1 << 0xA4 % 8);

    // The last name shows that the lookup takes bare codeset names, without the suffixes that are
    // used when opening a converter.
    for (const char *unknown : {"UTF-7", "BIG5", "", "UTF-8//IGNORE"}) {
        errno = 0;
        EXPECT_EQ(icv_codeset_info(unknown, &info), -1) << unknown;
        EXPECT_EQ(errno, EINVAL) << unknown;
        EXPECT_NE(std::string(icv_error_message()), "") << unknown;
    }
    errno = 0;
    EXPECT_EQ(icv_codeset_info(nullptr, &info), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(icv_codeset_info("UTF-8", nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

// Holds copies of both names, so a pair stays usable after the listing that reported it has ended.
struct pair_names {
    std::string from;
    std::string to;
};

void collect(const char *from, const char *to, void *arg) {
    static_cast<std::vector<pair_names> *>(arg)->push_back({from, to});
}

std::vector<pair_names> served_pairs() {
    // Clearing the variable makes the listing, and the opens that follow it, use the built
    // modules.
    unsetenv(ICV_MODULE_PATH_ENV);
    std::vector<pair_names> pairs;
    EXPECT_EQ(icv_list_pairs(collect, &pairs), 0);
    return pairs;
}

// Converts a short input in one call with a new converter and returns just the bytes written. The
// output room is 64 bytes, enough for the few characters used here. The input is taken by value
// because the conversion needs a writable pointer.
std::string converted(const pair_names &pair, std::string input) {
    icv_t cd = icv_open(pair.to.c_str(), pair.from.c_str());
    EXPECT_NE(cd, ICV_INVALID) << icv_error_message();
    std::string output(64, '\0');
    char *in = input.data();
    char *out = output.data();
    size_t in_left = input.size();
    size_t out_left = output.size();
    // Only the failure value is ruled out, because a positive count is a success too: it says that
    // some input had no identical counterpart in the target.
    EXPECT_NE(icv_conv(cd, &in, &in_left, &out, &out_left), CALL_FAILED);
    EXPECT_EQ(in_left, 0U);
    icv_close(cd);
    output.resize(output.size() - out_left);
    return output;
}

// Every served pair's codesets have rows, and a Unicode source's row says
// how it writes U+FFFD: its module reads those bytes as one character that
// comes out as UTF-8's EF BF BD does.
TEST(CodesetInfo, RowsOfServedCodesetsWriteUFFFDAsTheirModulesRead) {
    const std::vector<pair_names> pairs = served_pairs();
    ASSERT_FALSE(pairs.empty());
    // Counts the pairs that were really compared, so the test cannot pass because every pair was
    // skipped.
    size_t checked = 0;
    for (const pair_names &pair : pairs) {
        SCOPED_TRACE(pair.from + " -> " + pair.to);
        icv_codeset from;
        icv_codeset to;
        ASSERT_EQ(icv_codeset_info(pair.from.c_str(), &from), 0);
        ASSERT_EQ(icv_codeset_info(pair.to.c_str(), &to), 0);
        // Module files are named by the row's own name, so a served source must come back from the
        // registry unchanged.
        EXPECT_STREQ(from.name, pair.from.c_str());
        if (!from.is_unicode || from.mark_written)
            continue;
        ASSERT_NE(from.replacement, nullptr);
        const std::string replacement(from.replacement, from.replacement_bytes);
        // The replacement must be a whole number of code units, or the module would see a cut-off
        // character.
        EXPECT_EQ(replacement.size() % from.unit_bytes, 0U);
        // Both conversions go to the same target, so the expected bytes need not be known here,
        // even where the target can only substitute for U+FFFD.
        EXPECT_EQ(converted(pair, replacement), converted({"UTF-8", pair.to}, "\xEF\xBF\xBD"));
        ++checked;
    }
    EXPECT_NE(checked, 0U);
}

// A BIG5-HKSCS code that the table maps to U+FFFD, found through the
// module into UTF-8; "" when there is none.
std::string big5_code_of_replacement() {
    icv_t cd = icv_open("UTF-8", "BIG5-HKSCS2004");
    EXPECT_NE(cd, ICV_INVALID) << icv_error_message();
    std::string found;
    // Tries two-byte codes in order and leaves both loops at the first match, since each loop
    // condition also tests that nothing has been found.
    for (unsigned lead = 0x81; lead <= 0xFE && found.empty(); ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE && found.empty(); ++trail) {
            std::string code = {static_cast<char>(lead), static_cast<char>(trail)};
            char out[8];
            char *in = code.data();
            char *outp = out;
            size_t in_left = code.size();
            size_t out_left = sizeof out;
            // Codes that are illegal make the call fail and are passed over. The comparison covers
            // exactly the bytes written, so a code that gives U+FFFD together with another
            // character does not match.
            if (icv_conv(cd, &in, &in_left, &outp, &out_left) != CALL_FAILED &&
                std::string(out, outp) == "\xEF\xBF\xBD")
                found = code;
        }
    }
    icv_close(cd);
    return found;
}

// A Unicode target's row says how it writes U+FFFD: its module writes
// those bytes for a code that the table maps to U+FFFD.
TEST(CodesetInfo, RowsOfServedTargetsWriteUFFFDAsTheirModulesWrite) {
    // The code is looked up through the UTF-8 module and then used for every Unicode target, so
    // all of them start from the same input.
    const std::string code = big5_code_of_replacement();
    ASSERT_FALSE(code.empty());
    size_t checked = 0;
    for (const pair_names &pair : served_pairs()) {
        icv_codeset to;
        ASSERT_EQ(icv_codeset_info(pair.to.c_str(), &to), 0);
        if (pair.from != "BIG5-HKSCS2004" || !to.is_unicode)
            continue;
        SCOPED_TRACE(pair.to);
        // A target that writes a byte order mark puts it before the first character, so a new
        // converter's output has the mark in front of the replacement.
        const std::string mark = to.mark_written ? std::string(to.mark, to.mark_bytes) : "";
        EXPECT_EQ(converted(pair, code), mark + std::string(to.replacement, to.replacement_bytes));
        ++checked;
    }
    // More than one target is required, as the code itself was chosen by its result in UTF-8.
    EXPECT_GE(checked, 2U);
}

// The requests through a loaded module, as the framework makes them.
class Requests : public ::testing::Test {
  protected:
    // Loads the module by its file name and not through icv_open, so the tests reach its entry
    // points directly.
    void SetUp() override {
        mod_ = std::make_unique<icv_test::module>(std::string(BUILT_MODULE_DIR) +
                                                  "/UTF-8%BIG5-HKSCS2004.so");
    }
    void *open(int flags) { return mod_->open_attr(flags, nullptr); }
    size_t report(void *cd, int request) {
        // The starting value is one that no test expects, so a request that reports success
        // without storing anything is noticed.
        size_t value = 12345;
        EXPECT_EQ(mod_->iconvctl(cd, request, &value), 0);
        return value;
    }
    size_t convert(void *cd, std::string input, int *error) {
        std::string output(64, '\0');
        char *in = input.data();
        char *out = output.data();
        size_t in_left = input.size();
        size_t out_left = output.size();
        // Cleared before the call because a successful conversion need not touch errno, and the
        // tests expect zero when there was no stop.
        errno = 0;
        const size_t result = mod_->iconv(cd, &in, &in_left, &out, &out_left);
        *error = errno;
        return result;
    }
    // A conversion call with no input and no output returns the converter to its initial state,
    // which also clears the numbers it reports.
    void flush(void *cd) { mod_->iconv(cd, nullptr, nullptr, nullptr, nullptr); }

    // Tests must close their converters before the fixture lets go of the module, since the close
    // function is the module's own.
    std::unique_ptr<icv_test::module> mod_;
};

TEST_F(Requests, IllegalLengthIsThatOfTheSequenceStoppedAt) {
    struct row {
        const char *what;
        std::string input;
        size_t length;
    };
    // E4 B8 begins a three-byte character and "B" cannot continue it, so the illegal sequence is
    // those two bytes. "B" is not counted, and a caller that skips the reported length goes on
    // with it.
    const row rows[] = {
        {"a stray continuation byte",
         "A\x80"
         "B",
         1},
        {"a lead cut short by ASCII",
         "A\xE4\xB8"
         "B",
         2},
        {"no stop", "AB", 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        void *cd = open(0);
        int error = 0;
        convert(cd, r.input, &error);
        EXPECT_EQ(error, r.length != 0 ? EILSEQ : 0);
        EXPECT_EQ(report(cd, ICV_CTL_GET_ILLEGAL_LENGTH), r.length);
        EXPECT_EQ(report(cd, ICV_CTL_GET_NON_ID_LENGTH), 0U);
        // The length remains available after the failed call, and only the flush sets it back to
        // zero.
        flush(cd);
        EXPECT_EQ(report(cd, ICV_CTL_GET_ILLEGAL_LENGTH), 0U);
        mod_->close(cd);
    }
}

TEST_F(Requests, SubstitutionsCountUntilAFlush) {
    void *cd = open(ICV_FLAG_ILLEGAL_SUBST);
    int error = 0;
    EXPECT_EQ(report(cd, ICV_CTL_GET_SUBSTITUTIONS), 0U);
    // The illegal sequences are 80, FF and E4 B8. The last is two bytes long but gets one
    // replacement, so the count is 3 and not 4.
    EXPECT_NE(convert(cd,
                      "\x80"
                      "A\xFF\xE4\xB8"
                      "B",
                      &error),
              CALL_FAILED);
    EXPECT_EQ(report(cd, ICV_CTL_GET_SUBSTITUTIONS), 3U);
    // A further call adds to the count and does not restart it.
    EXPECT_NE(convert(cd, "\x80", &error), CALL_FAILED);
    EXPECT_EQ(report(cd, ICV_CTL_GET_SUBSTITUTIONS), 4U);
    flush(cd);
    EXPECT_EQ(report(cd, ICV_CTL_GET_SUBSTITUTIONS), 0U);
    mod_->close(cd);

    // Dropped or stopped at, nothing is substituted.
    cd = open(ICV_FLAG_ILLEGAL_SUBST | ICV_FLAG_ILLEGAL_DROP);
    convert(cd, "\x80\x80", &error);
    EXPECT_EQ(report(cd, ICV_CTL_GET_SUBSTITUTIONS), 0U);
    mod_->close(cd);
}

// U+0E01 (Thai) has no BIG5-HKSCS code.
TEST_F(Requests, NonIdenticalBytesOfAFailedCallAndTheStopBeforeOne) {
    const std::string thai = "\xE0\xB8\x81";
    void *cd = open(0);
    int error = 0;
    // Each Thai character is three bytes, so two of them make 6 before the stray 80 ends the call.
    // The return value is then the failure value and cannot carry that count, so the request is
    // the way to get it.
    EXPECT_EQ(convert(cd, "A" + thai + thai + "\x80", &error), CALL_FAILED);
    EXPECT_EQ(error, EILSEQ);
    EXPECT_EQ(report(cd, ICV_CTL_GET_NON_ID_BYTES), 6U);

    // With this setting the conversion stops before a character that the target lacks and does not
    // replace it. errno is EILSEQ as for illegal input, so the caller tells the two apart by which
    // length is not zero, here 3 against 0. The character was not converted, so the byte count of
    // this call is zero.
    int stop = 1;
    ASSERT_EQ(mod_->iconvctl(cd, ICV_CTL_SET_NON_ID_STOP, &stop), 0);
    EXPECT_EQ(convert(cd, "A" + thai + "B", &error), CALL_FAILED);
    EXPECT_EQ(error, EILSEQ);
    EXPECT_EQ(report(cd, ICV_CTL_GET_NON_ID_LENGTH), 3U);
    EXPECT_EQ(report(cd, ICV_CTL_GET_ILLEGAL_LENGTH), 0U);
    EXPECT_EQ(report(cd, ICV_CTL_GET_NON_ID_BYTES), 0U);
    stop = 0;
    ASSERT_EQ(mod_->iconvctl(cd, ICV_CTL_SET_NON_ID_STOP, &stop), 0);
    // With the setting off again the same character is replaced, and the result counts its three
    // bytes, not one character.
    EXPECT_EQ(convert(cd, thai, &error), 3U);
    mod_->close(cd);
}

TEST_F(Requests, NumbersBetweenTheSpecifiedAndTheNewStayUnsupported) {
    void *cd = open(0);
    for (const int request : {8, 0x4943'0000, 0x4943'0006}) {
        // A refused request must leave the caller's variable alone, so it starts with a value that
        // can be recognised afterwards.
        size_t value = 7;
        errno = 0;
        EXPECT_EQ(mod_->iconvctl(cd, request, &value), -1) << request;
        EXPECT_EQ(errno, ENOTSUP);
        EXPECT_EQ(value, 7U);
    }
    mod_->close(cd);
}

} // namespace
