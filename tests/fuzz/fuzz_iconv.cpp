// libFuzzer target: BIG5-HKSCS2004 through the C library's iconv(3), both
// ways, in chunks with flushes and resets, under every suffix (input format
// in iconv_check.h). The fuzzer carries the sanitizer runtime, so the C
// library can load the instrumented adapter of this build.
#include "tests/fuzz/iconv_check.h"

#include <cstdio>
#include <cstdlib>

// The C library reads GCONV_PATH once, at the first iconv_open.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("GCONV_PATH", ICV_GCONV_DIR, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string broken = icv_fuzz::check_iconv(data, size);
    if (!broken.empty()) {
        fprintf(stderr, "iconv(3) rule broken: %s\n", broken.c_str());
        abort();
    }
    return 0;
}
