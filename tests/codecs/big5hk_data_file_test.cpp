// Every two-byte code that the reader accepts, read and mapped through
// big5hk_desc and compared with the committed mapping data that the tables
// are generated from (tools/data/big5hkscs2004.txt, path given by CMake).
#include "encodings/BIG5-HKSCS2004.h"
#include "tests/codecs/codec_handle.h"
#include "tests/support/big5hk_bytes.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using codec_test::codec_handle;

struct data_line {
    unsigned number; // line of the file, counting from 1
    inc code;
    std::optional<uint32_t> value; // none: the line says "-"
};

std::optional<uint32_t> parse_hex(std::string_view text) {
    uint32_t n = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n, 16);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return n;
}

// "CODE VALUE" or "CODE -", with four hex digits of code.
std::optional<data_line> parse_line(unsigned number, std::string_view line) {
    if (line.size() < 6 || line[4] != ' ')
        return std::nullopt;
    std::optional<uint32_t> code = parse_hex(line.substr(0, 4));
    if (!code)
        return std::nullopt;
    std::string_view value = line.substr(5);
    if (value == "-")
        return data_line{number, *code, std::nullopt};
    std::optional<uint32_t> n = parse_hex(value);
    if (!n)
        return std::nullopt;
    return data_line{number, *code, n};
}

// The file's data lines; comment lines start with '#'.
std::vector<data_line> read_mapping_data() {
    std::ifstream in(BIG5HK_MAPPING_DATA);
    EXPECT_TRUE(in) << "cannot open " << BIG5HK_MAPPING_DATA;
    std::vector<data_line> lines;
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        if (line.starts_with('#'))
            continue;
        std::optional<data_line> parsed = parse_line(number, line);
        if (!parsed) {
            ADD_FAILURE() << "line " << number << " is not a code and a value or \"-\": " << line;
            continue;
        }
        lines.push_back(*parsed);
    }
    return lines;
}

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(v));
    return buf;
}

TEST(Big5hkMappingData, HasOneLinePerGridCodeInOrder) {
    const std::vector<data_line> lines = read_mapping_data();
    const std::vector<inc> codes = icv_test::big5hk_grid_codes();
    ASSERT_EQ(codes.size(), 126u * 157u);
    for (size_t i = 0; i < lines.size() && i < codes.size(); ++i) {
        ASSERT_EQ(hex(lines[i].code), hex(codes[i])) << "line " << lines[i].number;
    }
    EXPECT_EQ(lines.size(), codes.size());
}

// What big5hk_desc makes of one code's two bytes, as a data line would say
// it; an empty string when the reader and the lookup behave as the line says.
std::string mismatch(const data_line &line) {
    codec_handle h(big5hk_desc);
    const unsigned char bytes[] = {static_cast<unsigned char>(line.code >> 8),
                                   static_cast<unsigned char>(line.code & 0xFF)};
    inc read = codec_test::UNTOUCHED;
    const int read_len = big5hk_desc.read_char(&h.st, bytes, sizeof bytes, &read);
    if (read_len != 2 || h.st._errno != 0 || read != line.code)
        return "read " + std::to_string(read_len) + " bytes with errno " +
               std::to_string(h.st._errno) + " as inc " + hex(read);

    uint32_t ucs4[2] = {codec_test::UNTOUCHED, codec_test::UNTOUCHED};
    size_t ucs4_len = 0;
    const int ret = big5hk_desc.inc_to_ucs4(ucs4, &ucs4_len, read);
    const bool as_listed = line.value ? ret == 4 && ucs4_len == 4 && ucs4[0] == *line.value &&
                                            ucs4[1] == codec_test::UNTOUCHED
                                      : ret == 0 && ucs4[0] == codec_test::UNTOUCHED;
    if (as_listed)
        return "";
    return "inc_to_ucs4 returned " + std::to_string(ret) + " with " + hex(ucs4[0]) + ", expected " +
           (line.value ? hex(*line.value) : "no value");
}

TEST(Big5hkMappingData, EveryCodeReadsAsTwoBytesAndMapsToTheListedValue) {
    const std::vector<data_line> lines = read_mapping_data();
    ASSERT_FALSE(lines.empty());
    std::vector<std::string> mismatches;
    for (const data_line &line : lines) {
        if (std::string what = mismatch(line); !what.empty())
            mismatches.push_back("line " + std::to_string(line.number) + ", code " +
                                 hex(line.code) + ": " + what);
    }
    for (size_t i = 0; i < mismatches.size() && i < 20; ++i)
        ADD_FAILURE() << mismatches[i];
    EXPECT_EQ(mismatches.size(), 0u) << "codes that differ from the data";
}

} // namespace
