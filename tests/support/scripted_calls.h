// Scripts of calls on one handle, for behaviour that spans calls: each call
// in order, with the bytes it must write, its result or error, how far it
// must move the input, and what one field of the handle must hold after it
// (the incs that hex restoration or composition keeps for the next call, or
// hex_src_len). Every call is a checked call. The layout of
// generic_iconv_state is the module's interface, so a test may read a
// handle's fields.
//
// A script that is one conversion with ample room, perhaps followed by a
// flush, is also a named row of conversion_rows.h, and runs every way a
// caller may feed its input.
#ifndef TESTS_SUPPORT_SCRIPTED_CALLS_H
#define TESTS_SUPPORT_SCRIPTED_CALLS_H

#include "generic_iconv/generic_iconv.h"
#include "tests/support/checked_call.h"
#include "tests/support/conversion_rows.h"

#include <gtest/gtest.h>

#include <cerrno>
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

inline call_result perform(const module &m, void *cd, const scripted_call &c,
                           const call_rules &rules) {
    if (c.input)
        return convert(m, cd, *c.input, c.room, rules);
    if (c.room == NO_OUTPUT_BUFFER)
        return flush(m, cd, flush_form::null_outbuf, 0, rules);
    return flush(m, cd, flush_form::null_inbuf_with_room, c.room, rules);
}

inline void expect_call(const call_result &r, const scripted_call &c) {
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

// The row a script stands for: its first call converts all it is given
// with the default room, which it did not run out of, and any second call
// is a flush with room.
inline std::optional<conversion_row> as_row(const script &s) {
    if (s.calls.empty() || s.calls.size() > 2)
        return std::nullopt;
    const scripted_call &c = s.calls[0];
    if (!c.input || c.room != scripted_call{}.room || c.error == E2BIG)
        return std::nullopt;
    std::string output = c.output;
    if (s.calls.size() == 2) {
        const scripted_call &f = s.calls[1];
        if (f.input || f.room == NO_OUTPUT_BUFFER || f.error != 0 || c.error != 0)
            return std::nullopt;
        output += f.output;
    }
    return conversion_row{s.name, *c.input, s.flags, output, c.consumed, c.error, s.string_mode};
}

inline void run_scripts(const module &m, const std::vector<script> &scripts,
                        rules_for_flags rules_for = any_module_rules,
                        size_t generic_iconv_state::*watched = nullptr) {
    for (const script &s : scripts) {
        run_script(m, s, rules_for, watched);
        if (const std::optional<conversion_row> row = as_row(s))
            expect_row(m, *row, rules_for);
    }
}

} // namespace icv_test

#endif
