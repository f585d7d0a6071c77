// The one way every fast path chooses its kernel, under the ICV_FAST_PATH
// the test runs with (CMakeLists.txt runs it with each value): SSE2 when
// asked for, AVX2 otherwise wherever the processor runs it, and SSE2 on a
// processor that does not, whatever was asked.
#include "modules/fast_path_kernel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum class kernel { sse2, avx2 };

bool runs_avx2() {
    return true;
}

bool lacks_avx2() {
    return false;
}

bool asked_for_sse2() {
    const char *request = std::getenv("ICV_FAST_PATH");
    return request != nullptr && std::strcmp(request, "sse2") == 0;
}

TEST(KernelChoice, FollowsTheRequestWhereTheProcessorRunsTheKernel) {
    const kernel chosen = choose_fast_path_kernel<kernel>({kernel::sse2, kernel::avx2, runs_avx2});
    EXPECT_EQ(chosen, asked_for_sse2() ? kernel::sse2 : kernel::avx2);
}

TEST(KernelChoice, FallsBackToSse2WhereTheProcessorLacksAvx2) {
    EXPECT_EQ(choose_fast_path_kernel<kernel>({kernel::sse2, kernel::avx2, lacks_avx2}),
              kernel::sse2);
}

TEST(KernelChoice, ReadsTheRequestAsTheEngineDoes) {
    const char *value = std::getenv("ICV_FAST_PATH");
    const std::string request = value == nullptr ? "" : value;
    fast_path_kernel_request expected = fast_path_kernel_request::usual;
    if (request == "plain")
        expected = fast_path_kernel_request::plain;
    else if (request == "sse2")
        expected = fast_path_kernel_request::sse2;
    else if (request == "avx2")
        expected = fast_path_kernel_request::avx2;
    EXPECT_EQ(requested_fast_path_kernel(), expected);
}

} // namespace
