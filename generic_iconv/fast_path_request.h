// The kernel that the environment variable ICV_FAST_PATH asks the fast
// paths of generic_iconv/fast_path.h for, read once, when the module is
// loaded: "plain" turns every fast path off (the engine takes the plain
// route alone); "sse2" and "avx2" choose the kernel of every fast path,
// AVX2 only where the processor runs it; unset or any other value, the
// usual choice: the widest kernel the processor runs.
#ifndef GENERIC_ICONV_FAST_PATH_REQUEST_H
#define GENERIC_ICONV_FAST_PATH_REQUEST_H

enum class fast_path_kernel_request { usual, plain, sse2, avx2 };

fast_path_kernel_request requested_fast_path_kernel();

#endif
