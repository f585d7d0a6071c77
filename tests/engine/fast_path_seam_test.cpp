// The seam through which the engine calls a pairing's fast path, seen
// through a fast path whose output differs from the plain route's (upper
// case): the engine settles the encodings' records by converting the first
// character of a call's first bulk run again the plain way, and
// ICV_FAST_PATH=plain, read when the module loads, keeps it to the plain
// route, while a value it does not know leaves the usual choice. The output
// depends on where calls begin, so each case is one script of calls.
#include "tests/support/module_loader.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

namespace {

using icv_test::module;
using icv_test::module_with_fast_path;

// The output of one handle's calls, one for each input, with ample room.
std::string output_of_calls(const module &m, std::initializer_list<std::string> inputs) {
    void *cd = m.open(nullptr);
    EXPECT_NE(cd, icv_test::INVALID_HANDLE);
    std::string output;
    for (std::string input : inputs) {
        char out[64];
        char *in = input.data();
        size_t in_left = input.size();
        char *outp = out;
        size_t out_left = sizeof out;
        EXPECT_EQ(m.iconv(cd, &in, &in_left, &outp, &out_left), 0u) << input;
        EXPECT_EQ(in_left, 0u) << input;
        output.append(out, outp);
    }
    m.close(cd);
    return output;
}

TEST(FastPathSeam, ConvertsTheFirstCharacterOfEachCallsFirstRunAgainThePlainWay) {
    const module m(ENGINE_FAST_PATH_PATH);
    EXPECT_EQ(output_of_calls(m, {"abc"}), "aBC") << "one run";
    EXPECT_EQ(output_of_calls(m, {"1abc"}), "1aBC") << "a run after a plain character";
    EXPECT_EQ(output_of_calls(m, {"ab1cd"}), "aB1CD") << "a later run of the call";
    EXPECT_EQ(output_of_calls(m, {"ab", "cd"}), "aBcD") << "the first run of each call";
}

TEST(FastPathRequest, PlainTurnsTheFastPathOff) {
    const std::unique_ptr<module> m = module_with_fast_path(ENGINE_FAST_PATH_PATH, "plain");
    EXPECT_EQ(output_of_calls(*m, {"ab1cd", "ef"}), "ab1cdef");
}

TEST(FastPathRequest, AKernelOrAnUnknownValueLeavesTheFastPathOn) {
    for (const char *request : {"sse2", "avx2", "", "PLAIN", "avx512", "sse2,plain"}) {
        const std::unique_ptr<module> m = module_with_fast_path(ENGINE_FAST_PATH_PATH, request);
        EXPECT_EQ(output_of_calls(*m, {"ab1cd"}), "aB1CD") << '"' << request << '"';
    }
}

} // namespace
