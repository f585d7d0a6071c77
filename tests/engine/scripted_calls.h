// Scripts of calls on one handle, for behaviour that spans calls: each call
// in order, with the bytes it must write, its result or error, how far it
// must move the input, and what one field of the handle must hold after it
// (the incs that hex restoration or composition keeps for the next call, or
// hex_src_len). The layout of generic_iconv_state is the module's interface,
// so a test may read a handle's fields.
#ifndef TESTS_ENGINE_SCRIPTED_CALLS_H
#define TESTS_ENGINE_SCRIPTED_CALLS_H

#include "generic_iconv/generic_iconv.h"
#include "tests/support/module_loader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace icv_test {

// The room of a flush that passes no output buffer at all.
constexpr size_t NO_OUTPUT_BUFFER = SIZE_MAX;

struct scripted_call {
    std::optional<std::string> input; // none: a flush
    size_t room = 256;                // output bytes
    std::string output;               // what the call writes
    int error = 0;                    // errno of a failed call; 0: it succeeds
    size_t result = 0;                // of a successful call
    size_t consumed = 0;              // input bytes the call moves past
    std::optional<size_t> watched;    // the watched field afterwards
};

struct script {
    const char *name;
    uint32_t flags; // given to _icv_open_attr
    std::vector<scripted_call> calls;
    bool string_mode = false; // the handle serves a one-shot string conversion
};

inline call_result flush_without_output(const module &m, void *cd) {
    errno = 0;
    size_t r = m.iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return {r, errno, 0, {}, 0};
}

inline call_result perform(const module &m, void *cd, const scripted_call &c) {
    if (c.input)
        return convert(m, cd, *c.input, c.room);
    if (c.room == NO_OUTPUT_BUFFER)
        return flush_without_output(m, cd);
    return flush(m, cd, c.room);
}

// Runs the script's calls on one fresh handle; `watched` names the field
// that the calls' `watched` values are compared with.
inline void run_script(const module &m, const script &s,
                       size_t generic_iconv_state::*watched = nullptr) {
    SCOPED_TRACE(s.name);
    void *opened = m.open_attr(static_cast<int>(s.flags), nullptr);
    ASSERT_NE(opened, INVALID_HANDLE);
    auto close = [&m](void *handle) { m.close(handle); };
    std::unique_ptr<void, decltype(close)> cd(opened, close);
    auto *st = static_cast<generic_iconv_state *>(cd.get());
    st->via_iconvstr = s.string_mode ? 1 : 0;
    for (size_t i = 0; i < s.calls.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i + 1));
        const scripted_call &c = s.calls[i];
        call_result r = perform(m, cd.get(), c);
        EXPECT_EQ(r.output, c.output);
        if (c.error == 0) {
            EXPECT_EQ(r.result, c.result);
        } else {
            EXPECT_EQ(r.result, FAILED);
            EXPECT_EQ(r.error, c.error);
        }
        EXPECT_EQ(r.consumed, c.consumed);
        if (watched != nullptr && c.watched) {
            EXPECT_EQ(st->*watched, *c.watched);
        }
    }
}

inline void run_scripts(const module &m, const std::vector<script> &scripts,
                        size_t generic_iconv_state::*watched = nullptr) {
    for (const script &s : scripts)
        run_script(m, s, watched);
}

} // namespace icv_test

#endif
