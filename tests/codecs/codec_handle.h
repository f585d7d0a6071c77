// What the codec tests share: a handle set up the way the engine's open sets
// one up, and the text that a failed internal assertion prints.
#ifndef TESTS_CODECS_CODEC_HANDLE_H
#define TESTS_CODECS_CODEC_HANDLE_H

#include "generic_iconv/generic_iconv.h"

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace codec_test {

using bytes = std::vector<unsigned char>;

// Preset into every output place, so that a store on an error shows.
constexpr inc UNTOUCHED = 0xDEADBEEF;

// One row of a writer's table: an inc written into room_bytes of output.
struct write_case {
    const char *name;
    inc c;
    size_t room_bytes;
    int errno_after;
    bytes expected; // empty: nothing may be written
};

// A zero-filled handle whose encoding is both source and target. It owns the
// udata records that the descriptor's init_udata creates, and frees them as
// the engine's close does.
class codec_handle {
  public:
    explicit codec_handle(const encoding_desc &desc) {
        st.from_enc = &desc;
        st.to_enc = &desc;
        if (desc.init_udata == nullptr)
            return;
        if (desc.init_udata(&st.from_enc_udata) <= 0 || desc.init_udata(&st.to_enc_udata) <= 0) {
            release();
            throw std::bad_alloc();
        }
    }
    ~codec_handle() { release(); }
    codec_handle(const codec_handle &) = delete;
    codec_handle &operator=(const codec_handle &) = delete;

    generic_iconv_state st{};

  private:
    void release() {
        free(st.from_enc_udata);
        free(st.to_enc_udata);
    }
};

inline std::string regex_quote(std::string_view text) {
    constexpr std::string_view metacharacters = "\\^$.|?*+()[]{}";
    std::string quoted;
    for (char c : text) {
        if (metacharacters.find(c) != std::string_view::npos)
            quoted += '\\';
        quoted += c;
    }
    return quoted;
}

// Matches "<source>...:<line>: <function signature>: Assertion `<expression>'
// failed.", so a death test also fails when a different check aborts.
inline std::string assertion_regex(std::string_view source, std::string_view function,
                                   std::string_view expression) {
    return regex_quote(source) + "[^:]*:[0-9]+: .*" + regex_quote(function) + ".*Assertion ." +
           regex_quote(expression) + ". failed";
}

} // namespace codec_test

#endif
