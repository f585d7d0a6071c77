// The modules every fuzz check runs on: the module a target was built for,
// and the same module loaded with ICV_FAST_PATH=plain, whose one-shot
// results must be identical. Loaded once per program.
#ifndef TESTS_FUZZ_FUZZED_MODULES_H
#define TESTS_FUZZ_FUZZED_MODULES_H

#include "tests/support/module_loader.h"

#include <memory>

namespace icv_fuzz {

inline const icv_test::module &shipped_module() {
    static const icv_test::module m(ICV_MODULE_PATH);
    return m;
}

inline const icv_test::module *reference_module() {
    static const std::unique_ptr<icv_test::module> reference =
        icv_test::module_with_fast_path(ICV_MODULE_PATH, "plain");
    return reference.get();
}

} // namespace icv_fuzz

#endif
