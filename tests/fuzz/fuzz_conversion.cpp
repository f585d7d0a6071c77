// libFuzzer target: conversions of arbitrary bytes under arbitrary flags,
// chunking and flushes (input format in conversion_check.h), through the
// module of the pair the target is built for (ICV_FUZZ_FROM to ICV_FUZZ_TO,
// at ICV_MODULE_PATH).
#include "tests/fuzz/conversion_check.h"
#include "tests/fuzz/fuzzed_modules.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// The target's module as the conversion check takes it, with what its calls
// keep; the check has a model of string mode only for BIG5-HKSCS:2004 into
// UCS-4LE.
icv_fuzz::fuzzed_pair pair_under_test() {
    const bool models_string_mode = std::string_view(ICV_FUZZ_FROM) == "BIG5-HKSCS2004" &&
                                    std::string_view(ICV_FUZZ_TO) == "UCS-4LE";
    return {icv_fuzz::shipped_module(), icv_fuzz::reference_module(),
            icv_test::rules_for_pair(ICV_FUZZ_FROM, ICV_FUZZ_TO), models_string_mode};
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
