// The names the adapter answers to, and the example texts through it
// into and out of each kind of target.
#include "gconv/tests/libc_iconv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace gconv_test;

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Names, EachNameOpensBothDirectionsInAnyCase) {
    for (const char *name : {"BIG5-HKSCS2004", "BIG5HKSCS2004", "BIG5-HKSCS:2004", "big5-hkscs2004",
                             "Big5HKSCS2004", "big5-hkscs:2004"}) {
        EXPECT_EQ(convert_all("UTF-8", name, "\xA4\x40"), "\xE4\xB8\x80") << name;
        EXPECT_EQ(convert_all(name, "UTF-8", "\xE4\xB8\x80"), "\xA4\x40") << name;
    }
}

// The C library reads the byte 80 as U+0080; this table has no such code.
TEST(Names, TheSystemsOwnNamesStayItsOwnConverters) {
    for (const char *name : {"BIG5-HKSCS", "BIG5HKSCS"}) {
        if (!opens("UCS-4LE", name))
            GTEST_SKIP() << "the C library cannot convert BIG5-HKSCS";
        EXPECT_EQ(convert_all("UCS-4LE", name, "\x80"), ucs4le(0x80)) << name;
    }
    descriptor ours("UCS-4LE", ADAPTER);
    EXPECT_EQ(ours.convert("\x80", 16).error, EILSEQ);
}

TEST(Examples, TheNoticeIntoAndOutOfEachTarget) {
    const std::string big5hk = read_file(EXAMPLES_DIR "/notice.big5");
    const std::string ucs4 = read_file(EXAMPLES_DIR "/notice.ucs4le");
    EXPECT_EQ(convert_all("UCS-4LE", ADAPTER, big5hk), ucs4);
    for (const char *target : {"UTF-8", "UTF-16LE", "UTF-16", "UCS-4LE"}) {
        const std::string expected = convert_all(target, "UCS-4LE", ucs4);
        EXPECT_EQ(convert_all(target, ADAPTER, big5hk), expected) << target;
        EXPECT_EQ(convert_all(ADAPTER, target, expected), big5hk) << target;
    }
}

} // namespace
