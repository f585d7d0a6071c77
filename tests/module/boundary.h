// What the boundary tests share: the built module, checked calls on it, and
// a view of a handle's fields, whose layout is part of the module's
// interface.
#ifndef TESTS_MODULE_BOUNDARY_H
#define TESTS_MODULE_BOUNDARY_H

#include "generic_iconv/generic_iconv.h"
#include "tests/support/checked_call.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace boundary {

using icv_test::FAILED;
using icv_test::INVALID_HANDLE;

inline const icv_test::module &built_module() {
    static const icv_test::module m(ICV_MODULE_PATH);
    return m;
}

// errno before a call that the test makes itself: a call that clears errno,
// sets it, or leaves it alone then gives three different answers.
constexpr int ERRNO_BEFORE = EDOM;
// Fills output areas, so bytes written beyond what a call reports show up.
constexpr char UNWRITTEN = '\xAA';

inline generic_iconv_state *state(void *cd) {
    return static_cast<generic_iconv_state *>(cd);
}

// The three 4-bit fields of the UCS-4 byte-order record, lowest bits first:
// order_set, little_endian, bom_done. Bits 12-31 carry nothing.
constexpr uint32_t BYTE_ORDER_FRESH = 0x000;
constexpr uint32_t BYTE_ORDER_ASSIGNED = 0x111;

inline uint32_t byte_order_record(void *cd) {
    uint32_t word;
    std::memcpy(&word, state(cd)->to_enc_udata, sizeof word);
    return word & 0xFFF;
}

// One _icv_iconv call, as the framework makes it, checked under the rules
// of the handle's flags.
inline icv_test::call_result iconv_call(void *cd, std::string_view input, size_t room) {
    return icv_test::convert(built_module(), cd, input, room,
                             icv_test::big5hk_ucs4le_rules(state(cd)->conv_flags));
}

// A flush in one of the forms the framework may use, checked likewise.
inline icv_test::call_result flush_call(void *cd, icv_test::flush_form form, size_t room) {
    return icv_test::flush(built_module(), cd, form, room,
                           icv_test::big5hk_ucs4le_rules(state(cd)->conv_flags));
}

// A test name made of a table row's name.
template <typename Param>
std::string case_name(const testing::TestParamInfo<Param> &info) {
    std::string name;
    for (const char *p = info.param.name; *p != '\0'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

} // namespace boundary

#endif
