// Conversion calls through the framework's icv_conv, checked as every call
// of a module is.
#ifndef TESTS_FRAMEWORK_FRAMEWORK_CALL_H
#define TESTS_FRAMEWORK_FRAMEWORK_CALL_H

#include "framework/icv.h"
#include "tests/support/checked_call.h"

#include <cstddef>
#include <string_view>

namespace framework_test {

inline size_t icv_conv_entry(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                             size_t *outbytesleft) {
    return icv_conv(static_cast<icv_t>(cd), inbuf, inbytesleft, outbuf, outbytesleft);
}

// One icv_conv call on a converter from BIG5-HKSCS2004 to UCS-4LE opened
// with `flags`.
inline icv_test::call_result convert(icv_t cd, std::string_view input, size_t room,
                                     uint32_t flags = 0) {
    return icv_test::convert(icv_conv_entry, cd, input, room, icv_test::big5hk_ucs4le_rules(flags));
}

// A flush through icv_conv in one of the forms a caller may use.
inline icv_test::call_result flush(icv_t cd, icv_test::flush_form form, size_t room) {
    return icv_test::flush(icv_conv_entry, cd, form, room, icv_test::big5hk_ucs4le_rules(0));
}

} // namespace framework_test

#endif
