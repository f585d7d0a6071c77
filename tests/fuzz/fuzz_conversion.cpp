// libFuzzer target: conversions of arbitrary bytes under arbitrary flags,
// chunking and flushes (input format in conversion_check.h).
#include "tests/fuzz/conversion_check.h"
#include "tests/fuzz/fuzzed_modules.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string broken = icv_fuzz::check_conversion(icv_fuzz::shipped_module(),
                                                          icv_fuzz::reference_module(), data, size);
    if (!broken.empty()) {
        fprintf(stderr, "conversion rule broken: %s\n", broken.c_str());
        abort();
    }
    return 0;
}
