// Text and conversions that the concurrency and handle-churn tests repeat:
// the same calls give the same bytes whichever thread makes them and however
// many handles came before.
#ifndef TESTS_CONCURRENCY_WORKLOAD_H
#define TESTS_CONCURRENCY_WORKLOAD_H

#include "tests/support/module_loader.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace icv_workload {

// Deterministic text of `bytes` bytes: mostly ASCII and two-byte characters,
// with some illegal bytes, codes without a mapping, NULs and hex sequences
// for restoration, so that every policy has work.
inline std::string mixed_text(size_t bytes, uint32_t seed) {
    uint32_t state = seed | 1;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    std::string text;
    while (text.size() < bytes) {
        const uint32_t r = next();
        const uint32_t kind = r % 100;
        if (kind < 45) {
            text += static_cast<char>('A' + (r >> 8) % 26);
        } else if (kind < 90) {
            const uint32_t trail = (r >> 16) % 157;
            text += static_cast<char>(0xA4 + (r >> 8) % 0x23);
            text += static_cast<char>(trail < 63 ? 0x40 + trail : 0xA1 + (trail - 63));
        } else if (kind < 93) {
            text += (r >> 8) % 2 ? "\x80" : "\xFF";
        } else if (kind < 95) {
            text += "\x81\x40";
        } else if (kind < 96) {
            text += '\0';
        } else {
            text += "IL--4";
            text += static_cast<char>('0' + (r >> 8) % 10);
        }
    }
    text.resize(bytes);
    return text;
}

struct conversion_result {
    std::string output;
    size_t consumed;
    int stop_error; // 0, or the errno that ended the conversion
    bool operator==(const conversion_result &) const = default;
};

// Room for any one character, or for the characters hex restoration holds.
constexpr size_t ROOM_FOR_ANY_CHARACTER = 64;

// Converts `text` on `cd` in windows of `window` bytes with `room` bytes of
// output per call, then flushes. A call that moves nothing (a window that
// cuts a character, too little room) is retried once with all the input and
// room for any character.
inline conversion_result convert_in_chunks(const icv_test::module &m, void *cd,
                                           std::string_view text, size_t window, size_t room) {
    std::string input(text);
    std::string out(std::max(room, ROOM_FOR_ANY_CHARACTER), '\0');
    conversion_result result{"", 0, 0};
    bool stuck = false;
    while (result.consumed < input.size()) {
        const size_t left = input.size() - result.consumed;
        char *inp = input.data() + result.consumed;
        size_t in_left = stuck ? left : std::min(window, left);
        const size_t in_given = in_left;
        char *outp = out.data();
        size_t out_left = stuck ? out.size() : room;
        const size_t out_given = out_left;
        errno = 0;
        const size_t r = m.iconv(cd, &inp, &in_left, &outp, &out_left);
        const int error = errno;
        result.output.append(out.data(), out_given - out_left);
        result.consumed += in_given - in_left;
        const bool moved = in_left != in_given || out_left != out_given;
        if (r == icv_test::FAILED &&
            (error == EILSEQ || (error == EINVAL && result.consumed + 1 == input.size()) ||
             (!moved && stuck))) {
            result.stop_error = error;
            break;
        }
        stuck = !moved;
    }
    char *outp = out.data();
    size_t out_left = out.size();
    if (m.iconv(cd, nullptr, nullptr, &outp, &out_left) != 0)
        result.stop_error = errno;
    result.output.append(out.data(), out.size() - out_left);
    return result;
}

// _icv_iconvstr of the whole text with ample room.
inline conversion_result convert_string(const icv_test::module &m, std::string_view text,
                                        uint32_t flags) {
    std::string input(text);
    std::string out(24 * text.size() + 64, '\0');
    size_t in_left = input.size();
    size_t out_left = out.size();
    errno = 0;
    const size_t r =
        m.iconvstr(input.data(), &in_left, out.data(), &out_left, static_cast<int>(flags));
    const int error = errno;
    out.resize(out.size() - out_left);
    return {out, input.size() - in_left, r == 0 ? 0 : error};
}

} // namespace icv_workload

#endif
