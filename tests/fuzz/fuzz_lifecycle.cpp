// libFuzzer target: scripts of opens, control requests, conversions, flushes
// and closes over several live handles (format in lifecycle_check.h).
#include "tests/fuzz/fuzzed_modules.h"
#include "tests/fuzz/lifecycle_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string broken = icv_fuzz::check_lifecycle(icv_fuzz::shipped_module(), data, size);
    if (!broken.empty()) {
        fprintf(stderr, "lifecycle rule broken: %s\n", broken.c_str());
        abort();
    }
    return 0;
}
