// Which kernel a fast path takes, decided once when a module is loaded:
// AVX2 where the processor runs the path's AVX2 kernel, SSE2 otherwise
// (x86-64), unless ICV_FAST_PATH=sse2 asks for SSE2 (see
// generic_iconv/fast_path_request.h), so that the tests check that kernel on
// processors that have AVX2 too.
#ifndef MODULES_FAST_PATH_KERNEL_H
#define MODULES_FAST_PATH_KERNEL_H

#include "generic_iconv/fast_path_request.h"

#include <cpuid.h>

// A path's kernels, one for each instruction set, and whether the processor
// has all that the AVX2 one is built for.
template <typename Kernel>
struct fast_path_kernels {
    Kernel sse2;
    Kernel avx2;
    bool (*processor_runs_avx2)();
};

template <typename Kernel>
Kernel choose_fast_path_kernel(const fast_path_kernels<Kernel> &kernels) {
    if (requested_fast_path_kernel() == fast_path_kernel_request::sse2 ||
        !kernels.processor_runs_avx2())
        return kernels.sse2;
    return kernels.avx2;
}

inline bool fast_path_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// Whether the processor counts leading zeros with LZCNT (CPUID leaf
// 0x80000001, ECX bit 5), asked of the processor itself: not every compiler
// knows the feature by a name for __builtin_cpu_supports. Where it lacks
// LZCNT, the instruction runs as BSR and gives another count.
inline bool fast_path_has_lzcnt() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    constexpr unsigned LZCNT_BIT = 1u << 5;
    return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & LZCNT_BIT) != 0;
}

#endif
