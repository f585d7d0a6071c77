// The C library's iconv(3), as the adapter's tests call it: a descriptor
// closed when it goes out of scope, one call with a given output room, and
// the text the tests convert. The tests run with GCONV_PATH naming the
// build's gconv folder, so BIG5-HKSCS2004 is the adapter and BIG5-HKSCS
// the C library's own converter.
#ifndef GCONV_TESTS_LIBC_ICONV_H
#define GCONV_TESTS_LIBC_ICONV_H

#include "encodings/big5hk_unicode_tab.h"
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

// What one iconv call did.
struct call_result {
    size_t result;
    int error; // errno after the call
    size_t consumed;
    std::string output;
    size_t room_left;
};

inline const char *const ADAPTER = "BIG5-HKSCS2004";
inline const char *const C_LIBRARY_BIG5HK = "BIG5-HKSCS";

class descriptor {
  public:
    descriptor(const std::string &to, const std::string &from)
        : cd_(iconv_open(to.c_str(), from.c_str())) {
        if (!usable())
            throw std::runtime_error("iconv_open(" + to + ", " + from + ") failed");
    }
    ~descriptor() { iconv_close(cd_); }
    descriptor(const descriptor &) = delete;
    descriptor &operator=(const descriptor &) = delete;

    bool usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // One iconv call on `input` with `room` bytes of output.
    call_result convert(std::string_view input, size_t room) {
        std::string in(input);
        std::string out(room, '\0');
        char *inp = in.data();
        char *outp = out.data();
        size_t in_left = in.size();
        size_t out_left = room;
        errno = 0;
        const size_t r = iconv(cd_, &inp, &in_left, &outp, &out_left);
        const int e = errno;
        out.resize(room - out_left);
        return {r, e, in.size() - in_left, out, out_left};
    }

    // iconv(cd, NULL, NULL, &out, &left): writes what the descriptor holds.
    call_result flush(size_t room) {
        std::string out(room, '\0');
        char *outp = out.data();
        size_t out_left = room;
        errno = 0;
        const size_t r = iconv(cd_, nullptr, nullptr, &outp, &out_left);
        const int e = errno;
        out.resize(room - out_left);
        return {r, e, 0, out, out_left};
    }

    // iconv(cd, NULL, NULL, NULL, NULL): back to the initial state.
    size_t reset() { return iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

  private:
    iconv_t cd_;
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

inline std::string big5(uint32_t code) {
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// The table's entries on which the C library's own BIG5-HKSCS converter
// agrees in both directions: the code gives the value, and the value gives
// the code back.
inline const std::vector<code_pair> &agreed_entries() {
    static const std::vector<code_pair> agreed = [] {
        std::vector<code_pair> entries;
        std::map<uint32_t, uint32_t> first_code;
        for (const code_pair &entry : big5hk_unicode_tab)
            first_code.emplace(entry.value, entry.key);
        descriptor to_ucs4("UCS-4LE", C_LIBRARY_BIG5HK);
        descriptor to_big5("BIG5-HKSCS", "UCS-4LE");
        for (const code_pair &entry : big5hk_unicode_tab) {
            if (first_code.at(entry.value) != entry.key || entry.value == 0xFFFD)
                continue;
            const call_result forward = to_ucs4.convert(big5(entry.key), 16);
            const call_result back = to_big5.convert(ucs4le(entry.value), 16);
            if (forward.output == ucs4le(entry.value) && back.output == big5(entry.key))
                entries.push_back(entry);
            to_ucs4.reset();
            to_big5.reset();
        }
        return entries;
    }();
    return agreed;
}

// A text of agreed characters and ASCII, in BIG5-HKSCS and in UCS-4LE.
struct parallel_text {
    std::string big5hk;
    std::string ucs4;
};

inline parallel_text agreed_text(std::mt19937 &rng, size_t characters) {
    const std::vector<code_pair> &entries = agreed_entries();
    parallel_text t;
    for (size_t i = 0; i < characters; ++i) {
        if (rng() % 3 == 0) {
            const char c = static_cast<char>(0x20 + rng() % 0x5F);
            t.big5hk += c;
            t.ucs4 += ucs4le(static_cast<uint32_t>(c));
        } else {
            const code_pair &e = entries[rng() % entries.size()];
            t.big5hk += big5(e.key);
            t.ucs4 += ucs4le(e.value);
        }
    }
    return t;
}

} // namespace gconv_test

#endif
