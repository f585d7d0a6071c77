// libFuzzer target: scripts of opens, control requests, conversions, flushes
// and closes over several live handles (format in lifecycle_check.h).
#include "tests/fuzz/lifecycle_check.h"

#include <cstdio>
#include <cstdlib>

namespace {

const icv_test::module &module_under_test() {
    static const icv_test::module m(ICV_MODULE_PATH);
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string broken = icv_fuzz::check_lifecycle(module_under_test(), data, size);
    if (!broken.empty()) {
        fprintf(stderr, "lifecycle rule broken: %s\n", broken.c_str());
        abort();
    }
    return 0;
}
