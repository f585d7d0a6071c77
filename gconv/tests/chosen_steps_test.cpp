// The steps iconv_open chains, read from the descriptor, which is the C
// library's conversion record of <gconv.h>: into UTF-8, by any of its
// names, the adapter's one step; everything else through INTERNAL.
#include "gconv/tests/libc_iconv.h"

#include <gtest/gtest.h>

#include <gconv.h>

namespace {

using namespace gconv_test;
using steps = std::vector<std::string>;

steps chain_of(const std::string &to, const std::string &from) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv_open(" + to + ", " + from + ") failed");
    const auto *info = reinterpret_cast<const __gconv_info *>(cd);
    steps chain;
    for (size_t i = 0; i < info->__nsteps; ++i)
        chain.push_back(std::string(info->__steps[i].__from_name) + " -> " +
                        info->__steps[i].__to_name);
    iconv_close(cd);
    return chain;
}

TEST(ChosenSteps, IntoUtf8ByAnyNameTheAdaptersOneStep) {
    const steps one_step = {"BIG5-HKSCS2004// -> ISO-10646/UTF8/"};
    for (const char *from : {"BIG5-HKSCS2004", "big5hkscs2004", "BIG5-HKSCS:2004"}) {
        for (const char *to :
             {"UTF-8", "utf8", "ISO-10646/UTF8", "UTF-8//IGNORE", "UTF-8//TRANSLIT"})
            EXPECT_EQ(chain_of(to, from), one_step) << from << " to " << to;
    }
}

TEST(ChosenSteps, EveryOtherPairThroughInternal) {
    EXPECT_EQ(chain_of("UTF-16LE", ADAPTER),
              (steps{"BIG5-HKSCS2004// -> INTERNAL", "INTERNAL -> UTF-16LE//"}));
    EXPECT_EQ(chain_of("UCS-4LE", ADAPTER),
              (steps{"BIG5-HKSCS2004// -> INTERNAL", "INTERNAL -> UCS-4LE//"}));
    EXPECT_EQ(chain_of(ADAPTER, "UTF-8"),
              (steps{"ISO-10646/UTF8/ -> INTERNAL", "INTERNAL -> BIG5-HKSCS2004//"}));
}

} // namespace
