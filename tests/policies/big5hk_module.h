// The module under test, loaded once per test program.
#ifndef TESTS_POLICIES_BIG5HK_MODULE_H
#define TESTS_POLICIES_BIG5HK_MODULE_H

#include "generic_iconv/generic_iconv.h"
#include "tests/support/built_pairs.h"
#include "tests/support/module_loader.h"

inline const icv_test::module &big5hk_module() {
    static const icv_test::module m(icv_test::built_module("BIG5-HKSCS2004", "UCS-4LE"));
    return m;
}

#endif
