// Which ASCII kernel the fast paths take, decided once when a module is
// loaded: AVX2 where the processor has it, SSE2 otherwise (x86-64). A
// module built with FAST_PATH_SSE2_ONLY keeps to SSE2, so that the tests
// check that kernel on processors that have AVX2 too.
#ifndef MODULES_FAST_PATH_KERNEL_H
#define MODULES_FAST_PATH_KERNEL_H

inline bool fast_path_uses_avx2() {
#ifdef FAST_PATH_SSE2_ONLY
    return false;
#else
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#endif
}

#endif
