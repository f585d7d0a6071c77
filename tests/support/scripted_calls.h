// Scripts of calls on one handle, for behaviour that spans calls: each call
// in order, with the bytes it must write, its result or error, how far it
// must move the input, and what one field of the handle must hold after it
// (the incs that hex restoration or composition keeps for the next call, or
// hex_src_len). Every call is a checked call. The layout of
// generic_iconv_state is the module's interface, so a test may read a
// handle's fields.
#ifndef TESTS_SUPPORT_SCRIPTED_CALLS_H
#define TESTS_SUPPORT_SCRIPTED_CALLS_H

#include "generic_iconv/generic_iconv.h"
#include "tests/support/checked_call.h"

#include <gtest/gtest.h>

#include <cstdint>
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

inline call_outcome perform(const module &m, void *cd, const scripted_call &c,
                            const call_rules &rules) {
    if (c.input)
        return checked_convert(m, cd, *c.input, c.room, rules);
    if (c.room == NO_OUTPUT_BUFFER)
        return checked_flush(m, cd, flush_form::null_outbuf, 0, rules);
    return checked_flush(m, cd, flush_form::null_inbuf_with_room, c.room, rules);
}

inline void expect_call(const call_outcome &r, const scripted_call &c) {
    EXPECT_EQ(r.output, c.output);
    if (c.error == 0) {
        EXPECT_EQ(r.result, c.result);
    } else {
        EXPECT_EQ(r.result, FAILED);
        EXPECT_EQ(r.error, c.error);
    }
    EXPECT_EQ(r.consumed, c.consumed);
}

// Runs the script's calls on one fresh handle, each checked under the rules
// of the script's flags; `watched` names the field that the calls' `watched`
// values are compared with.
inline void run_script(const module &m, const script &s, rules_for_flags rules_for,
                       size_t generic_iconv_state::*watched = nullptr) {
    SCOPED_TRACE(s.name);
    handle h(m, s.flags);
    auto *st = static_cast<generic_iconv_state *>(h.get());
    st->via_iconvstr = s.string_mode ? 1 : 0;
    call_rules rules = rules_for(s.flags);
    rules.string_mode = s.string_mode;
    for (size_t i = 0; i < s.calls.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i + 1));
        const scripted_call &c = s.calls[i];
        try {
            expect_call(perform(m, h.get(), c, rules), c);
        } catch (const violation &v) {
            ADD_FAILURE() << v.what();
            return;
        }
        if (watched != nullptr && c.watched) {
            EXPECT_EQ(st->*watched, *c.watched);
        }
    }
}

inline void run_scripts(const module &m, const std::vector<script> &scripts,
                        rules_for_flags rules_for = any_module_rules,
                        size_t generic_iconv_state::*watched = nullptr) {
    for (const script &s : scripts)
        run_script(m, s, rules_for, watched);
}

} // namespace icv_test

#endif
