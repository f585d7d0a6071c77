// The fuzz targets' checks, replayed in the ordinary build: on the seed
// corpora, and on each input on which a target once found a rule broken,
// named after the fault it caught. The conversion check compares the module
// with the same module loaded with its fast path turned off, so it runs
// once per kernel that widens ASCII runs.
#include "tests/fuzz/conversion_check.h"
#include "tests/fuzz/fuzzed_modules.h"
#include "tests/fuzz/lifecycle_check.h"
#include "tests/support/built_pairs.h"
#include "tests/support/fast_path_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

const uint8_t *bytes_of(const std::string &s) {
    return reinterpret_cast<const uint8_t *>(s.data());
}

std::string broken_lifecycle_rule(const std::string &input) {
    return icv_fuzz::check_lifecycle(icv_fuzz::shipped_module(), bytes_of(input), input.size());
}

struct seed {
    std::string name;
    std::string bytes;
};

std::vector<seed> seeds_of(const std::string &target) {
    std::vector<seed> seeds;
    for (const auto &entry :
         std::filesystem::directory_iterator(ICV_FUZZ_CORPUS_DIR "/" + target)) {
        std::ifstream file(entry.path(), std::ios::binary);
        seeds.push_back({entry.path().filename().string(),
                         std::string(std::istreambuf_iterator<char>(file), {})});
    }
    std::sort(seeds.begin(), seeds.end(),
              [](const seed &a, const seed &b) { return a.name < b.name; });
    return seeds;
}

class ConversionCheck : public icv_test::per_fast_path_kernel {
  protected:
    std::string broken_rule(const std::string &input) const {
        return icv_fuzz::check_conversion(
            {fast(), icv_fuzz::reference_module(), icv_test::big5hk_ucs4le_rules, true},
            bytes_of(input), input.size());
    }
};

INSTANTIATE_TEST_SUITE_P(Kernels, ConversionCheck,
                         ::testing::ValuesIn(icv_test::fast_path_kernels()),
                         icv_test::kernel_test_name);

TEST_P(ConversionCheck, SeedCorpusKeepsEveryRule) {
    const std::vector<seed> seeds = seeds_of("conversion");
    ASSERT_FALSE(seeds.empty());
    for (const seed &s : seeds) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(broken_rule(s.bytes), "");
    }
}

// Every other pair of the build, each checked against the same module
// loaded with its fast path turned off.
std::vector<icv_built_pair> other_pairs() {
    std::vector<icv_built_pair> pairs;
    for (const icv_built_pair &pair : ICV_BUILT_PAIRS) {
        if (std::string_view(pair.module) != ICV_MODULE_PATH)
            pairs.push_back(pair);
    }
    return pairs;
}

class OtherModuleConversionCheck : public ::testing::TestWithParam<icv_built_pair> {};

INSTANTIATE_TEST_SUITE_P(Modules, OtherModuleConversionCheck, ::testing::ValuesIn(other_pairs()),
                         [](const ::testing::TestParamInfo<icv_built_pair> &info) {
                             return std::string(info.param.target);
                         });

TEST_P(OtherModuleConversionCheck, SeedCorpusKeepsEveryRule) {
    const icv_test::module m(GetParam().module);
    const std::unique_ptr<icv_test::module> plain =
        icv_test::module_with_fast_path(GetParam().module, "plain");
    const icv_test::rules_for_flags rules =
        icv_test::rules_for_pair(GetParam().from, GetParam().to);
    const std::vector<seed> seeds = seeds_of("conversion");
    ASSERT_FALSE(seeds.empty());
    for (const seed &s : seeds) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(icv_fuzz::check_conversion({m, plain.get(), rules, false}, bytes_of(s.bytes),
                                             s.bytes.size()),
                  "");
    }
}

TEST(FuzzSeeds, LifecycleCorpusKeepsEveryRule) {
    const std::vector<seed> seeds = seeds_of("lifecycle");
    ASSERT_FALSE(seeds.empty());
    for (const seed &s : seeds) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(broken_lifecycle_rule(s.bytes), "");
    }
}

// Header bytes (flag selector, string room, steps) and text, in the format
// of conversion_check.h.
struct regression {
    const char *fault;
    std::string header;
    std::string text;
};

// Inputs on which a target once reported a broken rule, kept so the checks
// keep holding on them.
const regression conversion_regressions[] = {
    // Hex restoration holds "IL" back after the first window; in the second,
    // "IL--20" with 8 bytes of room, the look-ahead fails and the held "I"
    // "L" would fill the room, so that the "I" after them no longer fits and
    // the next call would look ahead from it and restore the byte 20, where
    // ample room writes "IL--20" as characters. The held characters and the
    // one after them now go out as one unit, so the output is the same
    // whatever the room.
    {"held characters fill the room before the character after them",
     std::string("\x10\x00\xFF\x02\x02\x40\x00\x06\x08\x00", 10), "ILIL--20"},
    {"the same, as the fuzzer first found it",
     std::string("\x10\x3B\x0A\x02\x03\x08\x30\x01\x00\x40", 10),
     std::string("\x02xILIL--20\x00yIL--6ZqffIL--4", 26)},
    // A lead byte before a NUL is illegal alone, and in string mode the NUL
    // after it ends the string; the check's model of string mode once took
    // the two bytes for one illegal character and went on past the NUL.
    {"a NUL after a broken lead ends a string",
     std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xEF\xFF\x2D\x2D\x38\x5A\x29\x20\x49\x4C\x2D"
                 "\xFF\xFF\xFF\xFF\x49\x00\x5B\xBE\x00\x00\x00\x01\xFF\xBE\x5B\xBF\x5E\xDF\x7A"
                 "\x42\xFE\xFE\x88\x40\x28",
                 45),
     ""},
    // The same fault where NULs are skipped: the model took F8 00 for one
    // character whose output was "?" and U+0000.
    {"a NUL skipped after a broken lead",
     std::string("\x03\x02\x08\x04\x00\x01\x10\x41\x00\x42\x27\x40\x00\x00\x00\x00", 16),
     std::string("\x00\x00\x00\xF8\x00\x00\x84", 7)},
};

TEST_P(ConversionCheck, InputsThatOnceBrokeARuleKeepEveryRule) {
    for (const regression &r : conversion_regressions) {
        SCOPED_TRACE(r.fault);
        EXPECT_EQ(broken_rule(r.header + r.text), "");
    }
}

} // namespace
