// The modules every fuzz check runs on: the module a target was built for,
// and the same module without its fast path where the build has it, whose
// one-shot results must be identical. Loaded once per program.
#ifndef TESTS_FUZZ_FUZZED_MODULES_H
#define TESTS_FUZZ_FUZZED_MODULES_H

#include "tests/support/module_loader.h"

namespace icv_fuzz {

inline const icv_test::module &shipped_module() {
    static const icv_test::module m(ICV_MODULE_PATH);
    return m;
}

inline const icv_test::module *reference_module() {
#ifdef ICV_REFERENCE_MODULE_PATH
    static const icv_test::module reference(ICV_REFERENCE_MODULE_PATH);
    return &reference;
#else
    return nullptr;
#endif
}

} // namespace icv_fuzz

#endif
