// libFuzzer target: conversions of arbitrary bytes under arbitrary flags,
// chunking and flushes (input format in conversion_check.h).
#include "tests/fuzz/conversion_check.h"

#include <cstdio>
#include <cstdlib>

namespace {

const icv_test::module &module_under_test() {
    static const icv_test::module m(ICV_MODULE_PATH);
    return m;
}

const icv_test::module *reference_module() {
#ifdef ICV_REFERENCE_MODULE_PATH
    static const icv_test::module reference(ICV_REFERENCE_MODULE_PATH);
    return &reference;
#else
    return nullptr;
#endif
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string broken =
        icv_fuzz::check_conversion(module_under_test(), reference_module(), data, size);
    if (!broken.empty()) {
        fprintf(stderr, "conversion rule broken: %s\n", broken.c_str());
        abort();
    }
    return 0;
}
