// The modules of the build's pairs, one for each line of modules/pairs.cmake,
// as the build lists them in icv_pair_list.h.
#ifndef TESTS_SUPPORT_BUILT_PAIRS_H
#define TESTS_SUPPORT_BUILT_PAIRS_H

#include "icv_pair_list.h"

#include <ostream>
#include <stdexcept>
#include <string>

// A pair as a test's parameter: by its module.
inline void PrintTo(const icv_built_pair &pair, std::ostream *os) {
    *os << pair.from << "%" << pair.to;
}

namespace icv_test {

// The path of the module of a pair (source and target as the module's file
// names them); a pair the build lacks is a broken test, not a skip.
inline const char *built_module(const char *from, const char *to) {
    const icv_built_pair *pair = icv_find_pair(from, to);
    if (pair == nullptr)
        throw std::logic_error(std::string("the build has no module from ") + from + " to " + to);
    return pair->module;
}

} // namespace icv_test

#endif
