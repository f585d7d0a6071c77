// The C library's iconv(3), as the adapter's tests call it: a descriptor
// closed when it goes out of scope, one call with a given output room, and
// the text the tests convert. The tests run with GCONV_PATH naming the
// build's gconv folder, so BIG5-HKSCS2004 is the adapter and BIG5-HKSCS
// the C library's own converter.
#ifndef GCONV_TESTS_LIBC_ICONV_H
#define GCONV_TESTS_LIBC_ICONV_H

#include "encodings/big5hk_unicode_tab.h"
#include "tests/support/c_library_peer.h"
#include "tests/support/module_loader.h"

#include <cerrno>
#include <iconv.h>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gconv_test {

using icv_test::FAILED;
using icv_test::ucs4le;

using icv_test::call_result;

inline const char *const ADAPTER = "BIG5-HKSCS2004";
inline const char *const C_LIBRARY_BIG5HK = "BIG5-HKSCS";

// A converter of the C library that must open.
class descriptor : public icv_test::c_library_converter {
  public:
    descriptor(const std::string &to, const std::string &from) : c_library_converter(to, from) {
        if (!usable())
            throw std::runtime_error("iconv_open(" + to + ", " + from + ") failed");
    }
};

// Whether iconv_open accepts the pair.
inline bool opens(const std::string &to, const std::string &from) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(cd);
    return true;
}

// A whole conversion in one call with ample room, then a flush.
inline std::string convert_all(const std::string &to, const std::string &from,
                               std::string_view input) {
    descriptor d(to, from);
    const call_result c = d.convert(input, 8 * input.size() + 64);
    if (c.result == FAILED)
        throw std::runtime_error("converting " + from + " to " + to + " failed");
    return c.output + d.flush(64).output;
}

using icv_test::agreed_text;
using icv_test::parallel_text;

inline std::string big5(uint32_t code) {
    return icv_test::big5_bytes(code);
}

inline const std::vector<code_pair> &agreed_entries() {
    return icv_test::c_library_agreed_entries().entries;
}

} // namespace gconv_test

#endif
