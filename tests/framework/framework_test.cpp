// The framework as applications use it: finding and loading the module of a
// pair, refusing names that could reach outside the module directory,
// refusing unusable modules, and passing conversions through.
#include "framework/icv.h"
#include "tests/framework/c_api.h"
#include "tests/framework/framework_call.h"
#include "tests/support/module_loader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using framework_test::convert;
using icv_test::is_loaded;
using icv_test::ucs4le;

namespace {

// Drives the framework's C functions against module directories picked through an environment
// variable: the built modules, the stub modules or a temporary directory. A test first sets or
// clears that variable, because the next open, listing or one-shot conversion looks there, and
// then checks the result, errno and message. errno is set to zero before the calls whose errno is
// checked, so a value left by an earlier call cannot pass for the expected one. The set of loaded
// modules is state too, so converters that were opened are closed before a test expects their
// module to be gone.
constexpr const char *BIG5 = "BIG5-HKSCS2004";
constexpr const char *UCS4 = "UCS-4LE";
constexpr size_t FAILED = static_cast<size_t>(-1);

// Each test runs in a process of its own, so the environment is its own.
void use_module_dir(const std::string &dir) {
    // The last argument lets setenv replace an existing value, so a test can change directories
    // between calls.
    setenv(ICV_MODULE_PATH_ENV, dir.c_str(), 1);
}
void use_built_modules() {
    unsetenv(ICV_MODULE_PATH_ENV);
}

// Returns a copy of the text, which later framework calls cannot change.
std::string message() {
    return icv_error_message();
}

// Owns a new directory for as long as the object lives. The destructor also runs when an ASSERT
// leaves the test early, so nothing stays behind.
class temporary_dir {
  public:
    temporary_dir() {
        // mkdtemp writes the unique name over the six X characters in place, so it needs a
        // writable string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "icv-framework-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    // remove_all deletes symbolic links themselves and not what they point to, so the built module
    // linked by the codeset name test survives.
    ~temporary_dir() { fs::remove_all(path_); }
    const fs::path &path() const { return path_; }

  private:
    fs::path path_;
};

} // namespace

TEST(FrameworkLookup, BuiltModuleDirectoryIsTheDefaultAndTheEnvironmentOverridesIt) {
    use_built_modules();
    EXPECT_STREQ(icv_module_dir(), BUILT_MODULE_DIR);
    icv_t cd = icv_open(UCS4, BIG5);
    ASSERT_NE(cd, ICV_INVALID) << message();
    EXPECT_EQ(icv_close(cd), 0);

    // The open that has just succeeded must now fail, which shows that the variable replaces the
    // default directory and does not merely add a second place to search.
    use_module_dir(STUB_MODULE_DIR);
    EXPECT_STREQ(icv_module_dir(), STUB_MODULE_DIR);
    errno = 0;
    EXPECT_EQ(icv_open(UCS4, BIG5), ICV_INVALID);
    EXPECT_EQ(errno, EINVAL);

    // An empty value counts as no value, so the default directory applies again.
    use_module_dir("");
    EXPECT_STREQ(icv_module_dir(), BUILT_MODULE_DIR);
}

TEST(FrameworkLookup, UnknownPairFailsWithEinvalAndNamesThePair) {
    use_built_modules();
    // Each pair has the target first, in the argument order of icv_open, while the message names
    // the source first. A swap of the two would show here, as both directions are tried.
    const std::pair<const char *, const char *> unknown[] = {{"UTF-16LE", "UTF-8"},
                                                             {"UTF-8", "UTF-16LE"}};
    for (const auto &[to, from] : unknown) {
        errno = 0;
        EXPECT_EQ(icv_open(to, from), ICV_INVALID);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_NE(message().find(std::string("from ") + from + " to " + to), std::string::npos)
            << message();
    }
}

// Every refused name has a real module waiting at the path that the name
// would build, so a name that slipped through the check would open it.
TEST(FrameworkLookup, HostileCodesetNamesAreRefusedBeforeAnyPathIsBuilt) {
    struct name_case {
        const char *what;
        std::string from;
        std::string to;
        bool accepted;
    };
    // The rows of 64 and 65 characters fix the length limit from both sides, and the last row
    // holds letters, digits and each punctuation character that is allowed.
    const std::vector<name_case> cases = {
        {"parent directory", "../x", UCS4, false},
        {"path separator", "a/b", UCS4, false},
        {"separator in the target", BIG5, "UCS-4LE/../UCS-4LE", false},
        {"hidden file", ".hidden", UCS4, false},
        {"empty name", "", UCS4, false},
        {"empty target", BIG5, "", false},
        {"space", "BIG5 HKSCS2004", UCS4, false},
        {"percent sign", "A%B", UCS4, false},
        {"control character", "A\nB", UCS4, false},
        {"65 characters", std::string(65, 'A'), UCS4, false},
        {"1000 characters", std::string(1000, 'A'), UCS4, false},
        {"64 characters", std::string(64, 'A'), UCS4, true},
        {"every allowed character", "Az09-_.:+", UCS4, true},
    };
    temporary_dir tmp;
    const fs::path module_dir = tmp.path() / "modules";
    fs::create_directories(module_dir);
    for (const auto &c : cases) {
        // The name is joined as plain text so that separators and dots keep their effect. For
        // example "../x" gives modules/../x%UCS-4LE.so, a link beside the module directory and not
        // in it.
        const fs::path bait = module_dir.string() + "/" + c.from + "%" + c.to + ".so";
        std::error_code ignored; // the longest name cannot be a file at all
        // A name with a separator needs its parent directory first, as "a/b" needs modules/a. The
        // calls that take an error_code report a failure instead of throwing, so the remaining
        // rows are still set up.
        fs::create_directories(bait.parent_path(), ignored);
        fs::create_symlink(BUILT_MODULE_PATH, bait, ignored);
    }
    use_module_dir(module_dir.string());

    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        errno = 0;
        icv_t cd = icv_open(c.to.c_str(), c.from.c_str());
        if (c.accepted) {
            // The accepted rows open through the same kind of link as the refused ones, which
            // shows that the links work and that the refusals come from the name check.
            EXPECT_NE(cd, ICV_INVALID) << message();
            icv_close(cd);
            continue;
        }
        EXPECT_EQ(cd, ICV_INVALID);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_NE(message().find("invalid codeset name"), std::string::npos) << message();
        char out[16];
        size_t in_left = 1;
        size_t out_left = sizeof out;
        errno = 0;
        // The one-shot conversion takes names as well and must apply the same check before it
        // loads anything.
        EXPECT_EQ(icv_conv_string(c.to.c_str(), c.from.c_str(), "A", &in_left, out, &out_left, 0),
                  FAILED);
        EXPECT_EQ(errno, EINVAL);
    }
    errno = 0;
    EXPECT_EQ(icv_open(nullptr, BIG5), ICV_INVALID);
    EXPECT_EQ(errno, EINVAL);
}

// Every way a module can be missing or unusable, through each call that
// loads one: the call fails with the errno and message of the cause, leaves
// the caller's counts and output alone, and leaves the module unloaded.
TEST(FrameworkLoading, UnusableModulesFailWithTheirCauseAndAreUnloaded) {
    // One unusable module, found by its source name, with what each kind of call must report. The
    // directory defaults to the stubs, and one row replaces it.
    struct loader_case {
        std::string what;
        std::string from;
        int error;
        std::string open_message;
        std::string string_message; // of icv_conv_string, when it differs
        std::string dir = STUB_MODULE_DIR;
    };
    const std::string stubs = STUB_MODULE_DIR;
    // Builds the row for a module that lacks one entry point. For NO_CLOSE the expected text ends
    // in "NO_CLOSE%UCS-4LE.so lacks the entry point _icv_close".
    auto lacking = [&](const std::string &from, const std::string &entry) {
        return loader_case{
            "module without " + entry, from, EINVAL,
            "module " + stubs + "/" + from + "%UCS-4LE.so lacks the entry point " + entry, ""};
    };
    // This path serves twice: as a module that is no shared object, and as a module directory that
    // is really a file, so that looking inside it gives ENOTDIR. That cause appears in the message
    // only, while errno stays EINVAL.
    const std::string junk_path = stubs + "/JUNK%UCS-4LE.so";
    // Expected texts are searched for within the message. Those ending in a colon stop where the
    // wording of the cause begins, which these rows do not fix.
    const std::vector<loader_case> cases = {
        {"no module for the pair", "NONE", EINVAL,
         "no conversion from NONE to UCS-4LE (no module NONE%UCS-4LE.so in " + stubs + ")", ""},
        {"module directory that is a file", "NONE", EINVAL,
         "no conversion from NONE to UCS-4LE (" + junk_path +
             "/NONE%UCS-4LE.so: " + strerror(ENOTDIR) + ")",
         "", junk_path},
        lacking("NO_OPEN", "_icv_open"),
        lacking("NO_OPEN_ATTR", "_icv_open_attr"),
        lacking("NO_ICONVCTL", "_icv_iconvctl"),
        lacking("NO_CLOSE", "_icv_close"),
        lacking("NO_ICONV", "_icv_iconv"),
        lacking("NO_ICONVSTR", "_icv_iconvstr"),
        {"module whose open fails for lack of memory", "FAILS", ENOMEM,
         std::string("cannot open a converter from FAILS to UCS-4LE: ") + strerror(ENOMEM),
         strerror(ENOMEM)},
        {"module that the loader cannot bind", "UNRESOLVED", EINVAL,
         "cannot load module " + stubs + "/UNRESOLVED%UCS-4LE.so: ", ""},
        {"file that is no shared object", "JUNK", EINVAL, "cannot load module " + junk_path + ": ",
         ""},
        {"directory named like a module", "FOLDER", EINVAL,
         "cannot load module " + stubs + "/FOLDER%UCS-4LE.so: ", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        use_module_dir(c.dir);
        const std::string path = c.dir + "/" + c.from + "%UCS-4LE.so";
        // Both ways of opening must fail alike, and the module is looked for after each, so a
        // handle left open by the first cannot hide behind the second.
        for (bool with_flags : {false, true}) {
            errno = 0;
            icv_t cd = with_flags ? icv_open_attr(UCS4, c.from.c_str(), ICV_FLAG_ILLEGAL_SUBST)
                                  : icv_open(UCS4, c.from.c_str());
            EXPECT_EQ(cd, ICV_INVALID);
            EXPECT_EQ(errno, c.error);
            EXPECT_NE(message().find(c.open_message), std::string::npos) << message();
            EXPECT_FALSE(is_loaded(path));
        }

        // The buffer starts with known text and the counts with known values, so any write by the
        // failing call would show below.
        char out[8] = "unused";
        size_t in_left = 1;
        size_t out_left = sizeof out;
        errno = 0;
        EXPECT_EQ(icv_conv_string(UCS4, c.from.c_str(), "A", &in_left, out, &out_left, 0), FAILED);
        EXPECT_EQ(errno, c.error);
        // An empty string_message means that both kinds of call share one text. Only the row for
        // lack of memory sets its own.
        const std::string &string_message =
            c.string_message.empty() ? c.open_message : c.string_message;
        EXPECT_NE(message().find(string_message), std::string::npos) << message();
        EXPECT_EQ(in_left, 1u);
        EXPECT_EQ(out_left, sizeof out);
        EXPECT_STREQ(out, "unused");
        EXPECT_FALSE(is_loaded(path));
    }
}

TEST(FrameworkLoading, MessageNamingAHugeModuleDirectoryIsCutShort) {
    const std::string huge_dir = "/" + std::string(5000, 'd');
    use_module_dir(huge_dir);
    // The directory is reported in full, so only the message is shortened.
    EXPECT_EQ(icv_module_dir(), huge_dir);
    errno = 0;
    EXPECT_EQ(icv_open(UCS4, "NONE"), ICV_INVALID);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(message().starts_with("no conversion from NONE to UCS-4LE (")) << message();
    EXPECT_TRUE(message().ends_with("...")) << message();
    // The length includes the dots: 2044 bytes of text and then "...".
    EXPECT_EQ(message().size(), 2047u);
}

TEST(FrameworkLoading, ModuleStaysLoadedUntilItsLastConverterCloses) {
    use_built_modules();
    // If the module were already loaded here, the check after the last close would prove nothing
    // about this test's converters.
    ASSERT_FALSE(is_loaded(BUILT_MODULE_PATH));
    icv_t first = icv_open(UCS4, BIG5);
    icv_t second = icv_open(UCS4, BIG5);
    ASSERT_NE(first, ICV_INVALID) << message();
    ASSERT_NE(second, ICV_INVALID) << message();
    EXPECT_TRUE(is_loaded(BUILT_MODULE_PATH));

    EXPECT_EQ(icv_close(first), 0);
    EXPECT_TRUE(is_loaded(BUILT_MODULE_PATH));
    // Converting after the first close shows that the second converter still has working code and
    // state behind it, not just that the file is still mapped.
    EXPECT_EQ(convert(second, "\xA4\x40", 8).output, ucs4le(0x4E00));

    EXPECT_EQ(icv_close(second), 0);
    EXPECT_FALSE(is_loaded(BUILT_MODULE_PATH));
}

TEST(FrameworkConversion, ConversionKeepsPosixIconvSemantics) {
    use_built_modules();
    icv_t cd = icv_open(UCS4, BIG5);
    ASSERT_NE(cd, ICV_INVALID) << message();

    // A4 begins a two-byte character whose second byte is missing. "A" is converted and consumed,
    // A4 stays with the caller, and EINVAL asks for more input.
    const icv_test::call_result cut = convert(cd, "A\xA4", 64);
    EXPECT_EQ(cut.result, FAILED);
    EXPECT_EQ(cut.error, EINVAL);
    EXPECT_EQ(cut.consumed, 1u);
    EXPECT_EQ(cut.output, ucs4le("A"));

    // The literal is split because "C" is a hex digit and would otherwise become part of the
    // escape before it.
    const icv_test::call_result illegal = convert(cd,
                                                  "B\x80"
                                                  "C",
                                                  64);
    EXPECT_EQ(illegal.error, EILSEQ);
    EXPECT_EQ(illegal.consumed, 1u);
    EXPECT_EQ(message(), "illegal input sequence");

    // Each character takes four bytes of output. With room for seven, "D" fits and the three bytes
    // left cannot hold "E", so the call stops after one character.
    const icv_test::call_result full = convert(cd, "DE", 7);
    EXPECT_EQ(full.error, E2BIG);
    EXPECT_EQ(full.consumed, 1u);

    using icv_test::flush_form;
    EXPECT_EQ(framework_test::flush(cd, flush_form::null_inbuf_with_room, 8).result, 0u);
    EXPECT_EQ(framework_test::flush(cd, flush_form::null_outbuf, 0).result, 0u);
    EXPECT_EQ(icv_close(cd), 0);
}

TEST(FrameworkConversion, FlagsGivenAtOpenReachTheModuleAndControlRequestsPassThrough) {
    use_built_modules();
    icv_t cd = icv_open_attr(UCS4, BIG5, ICV_FLAG_ILLEGAL_TO_HEX);
    ASSERT_NE(cd, ICV_INVALID) << message();
    // The flags passed to convert do not change the converter. They tell the checks which rules to
    // apply, so they must match what the converter was opened with or last set to.
    EXPECT_EQ(convert(cd, "\x80", 64, ICV_FLAG_ILLEGAL_TO_HEX).output, ucs4le("IL--80"));

    int value = ICV_FLAG_ILLEGAL_SUBST;
    EXPECT_EQ(icv_ctl(cd, ICV_CTL_SET_FLAGS, &value), 0);
    EXPECT_EQ(convert(cd, "\x80", 64, ICV_FLAG_ILLEGAL_SUBST).output, ucs4le("?"));
    // Clearing the variable first shows that the request wrote the flags and that the value is not
    // the one left from setting them.
    value = 0;
    EXPECT_EQ(icv_ctl(cd, ICV_CTL_GET_FLAGS, &value), 0);
    EXPECT_EQ(value, static_cast<int>(ICV_FLAG_ILLEGAL_SUBST));

    errno = 0;
    // Both refusals return -1, so errno has to tell them apart: ENOTSUP for a number that is no
    // request, EINVAL for a known request without a place for its value.
    EXPECT_EQ(icv_ctl(cd, 0, &value), -1);
    EXPECT_EQ(errno, ENOTSUP);
    errno = 0;
    EXPECT_EQ(icv_ctl(cd, ICV_CTL_GET_FLAGS, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(icv_close(cd), 0);
}

TEST(FrameworkConversion, InvalidConverterIsRefusedWithEbadf) {
    // The cast gives both list elements the same type, which the loop needs to deduce one.
    for (icv_t cd : {ICV_INVALID, static_cast<icv_t>(nullptr)}) {
        // The other arguments are all usable, so the converter is the only ground for refusal.
        char in[] = "A";
        char *inp = in;
        size_t in_left = 1;
        char out[8];
        char *outp = out;
        size_t out_left = sizeof out;
        int value = 0;
        errno = 0;
        EXPECT_EQ(icv_conv(cd, &inp, &in_left, &outp, &out_left), FAILED);
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_EQ(icv_ctl(cd, ICV_CTL_GET_FLAGS, &value), -1);
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_EQ(icv_close(cd), -1);
        EXPECT_EQ(errno, EBADF);
    }
}

TEST(FrameworkConversion, OneShotStringConversionLoadsTheModuleForTheCallOnly) {
    use_built_modules();
    struct string_case {
        const char *what;
        std::string input;
        int flags;
        size_t result;
        int error;
        std::string output;
        size_t in_left;
    };
    // The second and third rows differ only in flags. Nothing can follow a whole string, so with
    // substitution the lone A4 becomes "?" and is consumed, while without it the call fails and
    // leaves that one byte.
    const string_case cases[] = {
        {"whole string", "A\xA4\x40", 0, 0, 0, ucs4le("A") + ucs4le(0x4E00), 0},
        {"character cut off at the end", "A\xA4", 0, FAILED, EINVAL, ucs4le("A"), 1},
        {"cut-off character substituted", "A\xA4", ICV_FLAG_ILLEGAL_SUBST, 0, 0, ucs4le("A?"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        char out[64];
        size_t in_left = c.input.size();
        size_t out_left = sizeof out;
        errno = 0;
        EXPECT_EQ(icv_conv_string(UCS4, BIG5, c.input.data(), &in_left, out, &out_left, c.flags),
                  c.result);
        // errno has a meaning only after a failure, so successful rows do not check it.
        if (c.result == FAILED) {
            EXPECT_EQ(errno, c.error);
        }
        // The room used up is the number of bytes written: 8 for the first row, two characters of
        // four bytes each.
        EXPECT_EQ(std::string(out, sizeof out - out_left), c.output);
        EXPECT_EQ(in_left, c.in_left);
    }
    // One of the calls above failed, so this covers unloading after a failure as well as after
    // success.
    EXPECT_FALSE(is_loaded(BUILT_MODULE_PATH));
}

TEST(FrameworkListing, ListsOnlyFilesNamedForAPairInNameOrder) {
    temporary_dir tmp;
    // Only two names qualify. The others lack a percent sign or have two, contain a space, start
    // with a dot, end in something other than .so, or have an empty source. The files are empty,
    // so the listing goes by name and loads nothing.
    for (const char *file : {"X%Y.so", "A%B.so", "README", "plain.so", "bad name%X.so", "A%B%C.so",
                             ".hidden%X.so", "A%B.so.1", "%X.so"})
        std::ofstream(tmp.path() / file) << "";
    use_module_dir(tmp.path().string());
    std::vector<std::string> pairs;
    // A lambda without captures converts to a plain C function pointer, so the vector has to
    // travel through the untyped argument.
    auto collect = [](const char *from, const char *to, void *arg) {
        static_cast<std::vector<std::string> *>(arg)->push_back(std::string(from) + ">" + to);
    };
    EXPECT_EQ(icv_list_pairs(collect, &pairs), 0);
    EXPECT_EQ(pairs, (std::vector<std::string>{"A>B", "X>Y"}));

    // A directory that cannot be read is an error with its own errno, distinct from a directory
    // that holds no pairs.
    use_module_dir((tmp.path() / "missing").string());
    errno = 0;
    EXPECT_EQ(icv_list_pairs(collect, &pairs), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_NE(message().find("missing"), std::string::npos) << message();
}

TEST(FrameworkCInterface, HeaderAndFunctionsWorkFromC) {
    use_built_modules();
    char out[4];
    ASSERT_EQ(convert_letter_from_c(out), 4) << message();
    // The buffer has exactly the four bytes of the character, 41 00 00 00, and no terminator, so
    // the length must be given.
    EXPECT_EQ(std::string(out, 4), ucs4le("A"));
}
