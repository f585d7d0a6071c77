// libFuzzer target: conversions of arbitrary bytes under arbitrary flags,
// chunking and flushes (input format in conversion_check.h), through the
// module the target is built for.
#include "tests/fuzz/conversion_check.h"
#include "tests/fuzz/fuzzed_modules.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The target's module as the conversion check takes it. ICV_FUZZ_RULES
// names what its calls keep; ICV_FUZZ_MODELS_STRING_MODE says whether the
// check has a model of its string mode (only BIG5-HKSCS:2004 into UCS-4LE).
icv_fuzz::fuzzed_pair pair_under_test() {
    return {icv_fuzz::shipped_module(), icv_fuzz::reference_module(), icv_test::ICV_FUZZ_RULES,
            ICV_FUZZ_MODELS_STRING_MODE != 0};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string broken = icv_fuzz::check_conversion(pair_under_test(), data, size);
    if (!broken.empty()) {
        fprintf(stderr, "conversion rule broken: %s\n", broken.c_str());
        abort();
    }
    return 0;
}
