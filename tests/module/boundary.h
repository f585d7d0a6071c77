// What the boundary tests share: the built module, calls that make visible
// whether errno and the untouched part of the output were left alone, and a
// view of a handle's fields, whose layout is part of the module's interface.
#ifndef TESTS_MODULE_BOUNDARY_H
#define TESTS_MODULE_BOUNDARY_H

#include "generic_iconv/generic_iconv.h"
#include "tests/support/module_loader.h"
#include "tests/support/streaming.h"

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

// errno before every call: a call that clears errno, sets it, or leaves it
// alone then gives three different answers.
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

// One _icv_iconv call, as the framework makes it.
struct iconv_outcome {
    size_t result;
    int error;
    size_t consumed;
    std::string output;  // the bytes the call reports as written
    bool rest_untouched; // nothing written beyond them
    bool counts_agree;   // each pointer moved exactly as far as its count
};

inline iconv_outcome iconv_call(void *cd, std::string_view input, size_t room) {
    std::string in(input);
    std::string out(room, UNWRITTEN);
    char *inp = in.data();
    char *outp = out.data();
    size_t in_left = in.size();
    size_t out_left = room;
    errno = ERRNO_BEFORE;
    size_t r = built_module().iconv(cd, &inp, &in_left, &outp, &out_left);
    int e = errno;
    const size_t written = room - out_left;
    const bool pointers_agree =
        inp == in.data() + (in.size() - in_left) && outp == out.data() + written;
    return {r,
            e,
            in.size() - in_left,
            out.substr(0, written),
            out.find_first_not_of(UNWRITTEN, written) == std::string::npos,
            pointers_agree};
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
