// Codeset names as people write them: every alias of a codeset, in any
// case, opens the module of its canonical name, through each call that opens
// one; the suffixes //IGNORE and //TRANSLIT of a target name set their
// flags; and nothing else about a name is looser than before.
#include "framework/icv.h"
#include "tests/framework/framework_call.h"
#include "tests/support/module_loader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

using icv_test::ucs4le;

namespace {

// Opens converters under many spellings of a few codeset names and checks what they convert, which
// flags they report and how bad names fail. The codeset constants hold the names, spellings turns
// them into case variants, and the first two tests loop over the result. The later tests work from
// literal names, with the expected flags or error text beside them. A converter is opened, used
// and closed within one loop round or block, so no state passes from one spelling to the next.
struct codeset {
    std::string canonical;
    // The order counts: the test of icv_codeset_names compares its list with these names one by
    // one, the canonical name first.
    std::vector<std::string> aliases;
};

const codeset BIG5 = {"BIG5-HKSCS2004", {"BIG5-HKSCS:2004", "BIG5HKSCS2004"}};
const codeset UCS4 = {"UCS-4LE", {"UTF-32LE"}};
const codeset UTF8 = {"UTF-8", {"UTF8"}};

std::string lower(std::string name) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char may hold.
    for (char &c : name)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return name;
}

// Every way of writing the codeset: each name as it is, in lower case, and
// with only its first letter in upper case.
std::vector<std::string> spellings(const codeset &set) {
    // The result has three entries for each name, so BIG5 with its two aliases gives nine
    // spellings and UCS4 with one alias gives six.
    std::vector<std::string> names = {set.canonical};
    names.insert(names.end(), set.aliases.begin(), set.aliases.end());
    std::vector<std::string> all;
    for (const std::string &name : names) {
        all.push_back(name);
        all.push_back(lower(name));
        std::string capitalised = lower(name);
        // Indexing the first character needs a name that is not empty. "BIG5-HKSCS2004" becomes
        // "Big5-hkscs2004" here, a mix of cases that neither of the other two variants has.
        capitalised[0] = static_cast<char>(toupper(static_cast<unsigned char>(capitalised[0])));
        all.push_back(capitalised);
    }
    return all;
}

// What a converter of the pair makes of the input in one call.
std::string converted(icv_t cd, std::string input) {
    // The input is taken by value because icv_conv wants a pointer to writable characters. There
    // is no flush afterwards, so the 64 bytes need to hold only what this one call writes.
    std::string output(64, '\0');
    char *in = input.data();
    char *out = output.data();
    size_t in_left = input.size();
    size_t out_left = output.size();
    EXPECT_NE(icv_conv(cd, &in, &in_left, &out, &out_left), static_cast<size_t>(-1));
    // icv_conv lowers out_left by what it wrote: two UCS-4LE characters leave 56 of 64, and the
    // string is cut to 8 bytes.
    output.resize(output.size() - out_left);
    return output;
}

int flags_of(icv_t cd) {
    // Starts at -1, which none of the expected flag values equals, so a request that fails without
    // writing cannot pass for a correct answer.
    int flags = -1;
    EXPECT_EQ(icv_ctl(cd, ICV_CTL_GET_FLAGS, &flags), 0);
    return flags;
}

std::string message() {
    return icv_error_message();
}

} // namespace

TEST(FrameworkNames, EveryAliasInAnyCaseOpensTheModuleOfItsCodeset) {
    // Drops any value inherited from the environment, so that the module lookup does not depend on
    // how the tests are started.
    unsetenv(ICV_MODULE_PATH_ENV);
    // The two codesets are references, which is fine because they name constants that live as long
    // as the program.
    struct pair_case {
        const codeset &from;
        const codeset &to;
        std::string input;
        std::string output;
    };
    const pair_case pairs[] = {
        {BIG5, UCS4, "A\xA4\x40", ucs4le("A") + ucs4le(0x4E00)},
        {BIG5, UTF8, "A\xA4\x40", "A\xE4\xB8\x80"},
        {UCS4, BIG5, ucs4le("A") + ucs4le(0x4E00), "A\xA4\x40"},
        {UTF8, BIG5, "A\xE4\xB8\x80", "A\xA4\x40"},
    };
    for (const auto &p : pairs) {
        for (const std::string &from : spellings(p.from)) {
            // Every source spelling meets every target spelling: BIG5 to UCS4 alone gives 9 times
            // 6, so 54 rounds. The trace names the two spellings when one of them fails.
            for (const std::string &to : spellings(p.to)) {
                SCOPED_TRACE(from + " -> " + to);
                // The target comes first and the source second, as in iconv_open; swapping them
                // would ask for the opposite conversion.
                icv_t cd = icv_open(to.c_str(), from.c_str());
                ASSERT_NE(cd, ICV_INVALID) << message();
                EXPECT_EQ(converted(cd, p.input), p.output);
                EXPECT_EQ(icv_close(cd), 0);

                // icv_open takes no flags, so a flag is given here and read back to show that an
                // alias does not lose it on the way.
                icv_t with_flags = icv_open_attr(to.c_str(), from.c_str(), ICV_FLAG_ILLEGAL_SUBST);
                ASSERT_NE(with_flags, ICV_INVALID) << message();
                EXPECT_EQ(flags_of(with_flags), static_cast<int>(ICV_FLAG_ILLEGAL_SUBST));
                EXPECT_EQ(icv_close(with_flags), 0);

                std::string out(64, '\0');
                size_t in_left = p.input.size();
                size_t out_left = out.size();
                // The one-shot call resolves the names by itself, with no converter opened here,
                // so it needs its own check for each spelling.
                EXPECT_NE(icv_conv_string(to.c_str(), from.c_str(), p.input.data(), &in_left,
                                          out.data(), &out_left, 0),
                          static_cast<size_t>(-1))
                    << message();
                EXPECT_EQ(out.substr(0, out.size() - out_left), p.output);
            }
        }
    }
}

TEST(FrameworkNames, EachNameTellsItsCodesetsNamesCanonicalFirst) {
    for (const codeset *set : {&BIG5, &UCS4, &UTF8}) {
        for (const std::string &name : spellings(*set)) {
            SCOPED_TRACE(name);
            const char *const *names = icv_codeset_names(name.c_str());
            // Has to stop the test, since the loop below would otherwise read through a null
            // pointer.
            ASSERT_NE(names, nullptr);
            std::vector<std::string> listed;
            // The list has no count; a null pointer marks its end.
            for (const char *const *n = names; *n != nullptr; ++n)
                listed.emplace_back(*n);
            std::vector<std::string> expected = {set->canonical};
            expected.insert(expected.end(), set->aliases.begin(), set->aliases.end());
            EXPECT_EQ(listed, expected);
        }
    }
    // Shortened names are not aliases, and a name with a suffix is unknown here even though
    // icv_open accepts it as a target.
    for (const char *unknown : {"UTF-7", "BIG5", "UCS-4", "", "UTF-8//IGNORE"})
        EXPECT_EQ(icv_codeset_names(unknown), nullptr) << unknown;
    EXPECT_EQ(icv_codeset_names(nullptr), nullptr);
}

// A codeset that no entry knows is looked for under the name as given: a
// module of another project is found by its own file name only.
TEST(FrameworkNames, UnknownNamesAreLookedForAsTheyAre) {
    unsetenv(ICV_MODULE_PATH_ENV);
    errno = 0;
    EXPECT_EQ(icv_open("ucs-4", "BIG5-HKSCS2004"), ICV_INVALID);
    EXPECT_EQ(errno, EINVAL);
    // The message must repeat "ucs-4" in lower case, which shows that an unknown name is not
    // changed to upper case. The text stops before the directory, which depends on the build.
    EXPECT_NE(message().find("no conversion from BIG5-HKSCS2004 to ucs-4 (no module "
                             "BIG5-HKSCS2004%ucs-4.so in "),
              std::string::npos)
        << message();
}

TEST(FrameworkNames, SuffixesOfTheTargetNameSetTheirFlags) {
    unsetenv(ICV_MODULE_PATH_ENV);
    struct suffix_case {
        std::string to;
        int flags_given;
        int flags;
    };
    const int drop = ICV_FLAG_ILLEGAL_DROP;
    const int translit = ICV_FLAG_NON_ID_TRANSLIT;
    const suffix_case cases[] = {
        {"UCS-4LE//IGNORE", 0, drop},
        {"utf-32le//ignore", 0, drop},
        {"UCS-4LE//TRANSLIT", 0, translit},
        {"UCS-4LE//TRANSLIT//IGNORE", 0, drop | translit},
        {"UCS-4LE//Ignore//Translit", 0, drop | translit},
        {"UCS-4LE//IGNORE", ICV_FLAG_ILLEGAL_TO_HEX, drop | ICV_FLAG_ILLEGAL_TO_HEX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.to);
        // Rows without flags go through icv_open and the last row through icv_open_attr, so both
        // are seen to read suffixes. In the last row the flag from the suffix is added to the one
        // given, and neither replaces the other.
        icv_t cd = c.flags_given != 0 ? icv_open_attr(c.to.c_str(), "BIG5-HKSCS2004", c.flags_given)
                                      : icv_open(c.to.c_str(), "BIG5-HKSCS2004");
        ASSERT_NE(cd, ICV_INVALID) << message();
        EXPECT_EQ(flags_of(cd), c.flags);
        EXPECT_EQ(icv_close(cd), 0);
    }

    // //IGNORE drops, as its flag does.
    icv_t cd = icv_open("UCS-4LE//IGNORE", "BIG5-HKSCS2004");
    ASSERT_NE(cd, ICV_INVALID) << message();
    // The literal is split after \x80 because B is a hex digit and would otherwise be read as part
    // of the escape.
    const icv_test::call_result dropped = framework_test::convert(cd,
                                                                  "A\x80"
                                                                  "B",
                                                                  64, ICV_FLAG_ILLEGAL_DROP);
    EXPECT_EQ(dropped.output, ucs4le("AB"));
    EXPECT_EQ(icv_close(cd), 0);
}

TEST(FrameworkNames, SuffixesAnywhereElseAreRefused) {
    unsetenv(ICV_MODULE_PATH_ENV);
    struct refused_case {
        std::string from;
        std::string to;
        std::string message;
    };
    const std::string invalid_suffix = "invalid suffix in the codeset name";
    const std::string invalid_name = "invalid codeset name";
    // The text before the first // is judged as a name and the rest as suffixes. An empty name, a
    // suffix on the source and a 65-letter name therefore report the name, even where the suffix
    // itself is a good one. The row with 200 slashes also reports the name, unlike the rows with
    // two or three.
    const refused_case cases[] = {
        {"BIG5-HKSCS2004", "UCS-4LE//", invalid_suffix},
        {"BIG5-HKSCS2004", "UCS-4LE//NOPE", invalid_suffix},
        {"BIG5-HKSCS2004", "UCS-4LE//IGNORE/", invalid_suffix},
        {"BIG5-HKSCS2004", "UCS-4LE//IGNORE//../x", invalid_suffix},
        {"BIG5-HKSCS2004", "UCS-4LE///IGNORE", invalid_suffix},
        {"BIG5-HKSCS2004", "//IGNORE", invalid_name},
        {"BIG5-HKSCS2004//IGNORE", "UCS-4LE", invalid_name},
        {"BIG5-HKSCS2004", std::string(65, 'A') + "//IGNORE", invalid_name},
        {"BIG5-HKSCS2004", "UCS-4LE" + std::string(200, '/'), invalid_name},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        // Cleared first, so that the EINVAL below must come from this call and not from the round
        // before.
        errno = 0;
        EXPECT_EQ(icv_open(c.to.c_str(), c.from.c_str()), ICV_INVALID);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_NE(message().find(c.message), std::string::npos) << message();
    }
}
