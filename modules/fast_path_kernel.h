// Which ASCII kernel the fast paths take, decided once when a module is
// loaded: AVX2 where the processor has it, SSE2 otherwise (x86-64). A
// module built with FAST_PATH_SSE2_ONLY keeps to SSE2, so that the tests
// check that kernel on processors that have AVX2 too.
#ifndef MODULES_FAST_PATH_KERNEL_H
#define MODULES_FAST_PATH_KERNEL_H

#include <cpuid.h>

inline bool fast_path_uses_avx2() {
#ifdef FAST_PATH_SSE2_ONLY
    return false;
#else
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#endif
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
