// The kernels with which the fast path widens ASCII runs, so that a test
// comparing the fast path with the plain route runs once per kernel: the
// shipped module (ICV_MODULE_PATH) takes AVX2 where the processor has it,
// and the same module loaded with ICV_FAST_PATH=sse2 keeps to SSE2.
#ifndef TESTS_SUPPORT_FAST_PATH_KERNELS_H
#define TESTS_SUPPORT_FAST_PATH_KERNELS_H

#include "tests/support/module_loader.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace icv_test {

struct fast_path_kernel {
    std::string name;
    std::string module_path;
    std::string request;           // ICV_FAST_PATH while it loads; empty: unset
    std::string why_host_lacks_it; // empty when the host can run the kernel
};

inline void PrintTo(const fast_path_kernel &k, std::ostream *os) {
    *os << k.name;
}

inline std::string why_host_lacks_avx2() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return "";
    return "this processor has no AVX2, so the shipped module widens with SSE2 as the Sse2 run "
           "does";
#else
    return "the fast path is built for x86-64 only";
#endif
}

// For a test of one module, whose paths it defines.
#ifdef ICV_MODULE_PATH
inline std::vector<fast_path_kernel> fast_path_kernels() {
    return {{"Avx2", ICV_MODULE_PATH, "", why_host_lacks_avx2()},
            {"Sse2", ICV_MODULE_PATH, "sse2", ""}};
}
#endif

inline std::string kernel_test_name(const ::testing::TestParamInfo<fast_path_kernel> &info) {
    return info.param.name;
}

// A test run with the module of one kernel, skipped with the reason where the
// host cannot run that kernel.
class per_fast_path_kernel : public ::testing::TestWithParam<fast_path_kernel> {
  protected:
    void SetUp() override {
        if (!GetParam().why_host_lacks_it.empty())
            GTEST_SKIP() << GetParam().why_host_lacks_it;
        fast_module = GetParam().request.empty()
                          ? std::make_unique<module>(GetParam().module_path)
                          : module_with_fast_path(GetParam().module_path, GetParam().request);
    }

    const module &fast() const { return *fast_module; }

  private:
    std::unique_ptr<module> fast_module;
};

} // namespace icv_test

#endif
