// The C library's iconv(3) as a peer the tests compare with: a converter
// closed when it goes out of scope, one call with a given output room, and
// the entries of the BIG5-HKSCS:2004 table on which the C library's own
// BIG5-HKSCS converter agrees, with texts made of them in BIG5-HKSCS,
// UCS-4LE and UTF-8.
#ifndef TESTS_SUPPORT_C_LIBRARY_PEER_H
#define TESTS_SUPPORT_C_LIBRARY_PEER_H

#include "encodings/big5hk_unicode_tab.h"
#include "tests/support/big5hk_reverse_code.h"
#include "tests/support/checked_call.h"
#include "tests/support/module_loader.h"

#include <cerrno>
#include <iconv.h>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace icv_test {

class c_library_converter {
  public:
    c_library_converter(const std::string &to, const std::string &from)
        : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~c_library_converter() {
        if (usable())
            iconv_close(cd_);
    }
    c_library_converter(const c_library_converter &) = delete;
    c_library_converter &operator=(const c_library_converter &) = delete;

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

    // iconv(cd, NULL, NULL, &out, &left): writes what the converter holds.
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

inline std::string big5_bytes(uint32_t code) {
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

inline std::string utf8_bytes(uint32_t value) {
    return utf8(value);
}

// The table's entries on which the C library's BIG5-HKSCS converter agrees
// in both directions: the code gives the value, and the value the code
// back. The A2 codes of shared values and the U+FFFD codes, which cannot
// come back, are left out of both counts.
struct c_library_agreement {
    std::vector<code_pair> entries;
    size_t disagreements = 0;
};

inline const c_library_agreement &c_library_agreed_entries() {
    static const c_library_agreement found = [] {
        c_library_agreement a;
        const std::map<uint32_t, uint32_t> &reverse_code = big5hk_reverse_code_of_each_value();
        c_library_converter to_ucs4("UCS-4LE", "BIG5-HKSCS");
        c_library_converter to_big5("BIG5-HKSCS", "UCS-4LE");
        if (!to_ucs4.usable() || !to_big5.usable())
            return a;
        for (const code_pair &entry : big5hk_unicode_tab) {
            if (reverse_code.at(entry.value) != entry.key || entry.value == 0xFFFD)
                continue;
            const call_result forward = to_ucs4.convert(big5_bytes(entry.key), 16);
            const call_result back = to_big5.convert(ucs4le(entry.value), 16);
            to_ucs4.reset();
            to_big5.reset();
            if (forward.output == ucs4le(entry.value) && back.output == big5_bytes(entry.key))
                a.entries.push_back(entry);
            else
                ++a.disagreements;
        }
        return a;
    }();
    return found;
}

// A text of agreed characters and ASCII, the same in three encodings.
struct parallel_text {
    std::string big5hk;
    std::string ucs4;
    std::string utf8;
};

inline parallel_text agreed_text(std::mt19937 &rng, size_t characters) {
    const std::vector<code_pair> &entries = c_library_agreed_entries().entries;
    parallel_text t;
    for (size_t i = 0; i < characters; ++i) {
        if (rng() % 3 == 0) {
            const char c = static_cast<char>(0x20 + rng() % 0x5F);
            t.big5hk += c;
            t.ucs4 += ucs4le(static_cast<uint32_t>(c));
            t.utf8 += c;
        } else {
            const code_pair &e = entries[rng() % entries.size()];
            t.big5hk += big5_bytes(e.key);
            t.ucs4 += ucs4le(e.value);
            t.utf8 += utf8_bytes(e.value);
        }
    }
    return t;
}

} // namespace icv_test

#endif
