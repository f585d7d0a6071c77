// The iconv fuzz target's check replayed in the ordinary build on its seeds,
// with GCONV_PATH at the build's adapter.
#include "tests/fuzz/iconv_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

TEST(IconvCheck, SeedCorpusKeepsEveryRule) {
    size_t seeds = 0;
    for (const auto &entry : std::filesystem::directory_iterator(ICV_FUZZ_CORPUS_DIR "/iconv")) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(file), {});
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(
            icv_fuzz::check_iconv(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()),
            "");
        ++seeds;
    }
    EXPECT_GT(seeds, 0u);
}

} // namespace
