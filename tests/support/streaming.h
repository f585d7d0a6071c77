// Converting one input in pieces, as a caller does: input windows and
// output buffers of any size, re-feeding whatever a call did not consume.
// Whatever the pieces, the output and the point where the stream stops must
// be those of a single call with ample room.
//
// The callers are generic in the behaviour flags and the module: the flags
// word goes to _icv_open_attr of a fresh handle, and every call is a checked
// call under the rules the caller is given.
#ifndef TESTS_SUPPORT_STREAMING_H
#define TESTS_SUPPORT_STREAMING_H

#include "tests/support/checked_call.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <random>
#include <string>
#include <string_view>

namespace icv_test {

// Where a conversion of a whole input ended, and what it wrote.
struct stream_outcome {
    std::string output;
    size_t stop_offset = 0; // input bytes consumed in all
    int error = 0;          // 0 when everything was converted and flushed; else EINVAL or EILSEQ
    bool operator==(const stream_outcome &) const = default;
};

std::ostream &operator<<(std::ostream &os, const stream_outcome &o);

// The reference: one conversion call with ample room, then one flush with
// ample room, which writes what the handle still holds also after the call
// stopped at an error. In string mode the handle serves a one-shot string
// conversion.
stream_outcome convert_whole(const module &m, uint32_t flags, std::string_view input,
                             const call_rules &rules = any_module_rules());

// How a caller sizes its calls. The window function is given the input
// position of the call; each function is given a lower bound, which it must
// not go below: after a call that could make no progress, the bound makes
// sure that the next call can. A window longer than the input left is cut
// to it.
struct call_sizes {
    std::function<size_t(size_t pos, size_t least)> window;
    std::function<size_t(size_t least)> room;
};

// Windows of `window` bytes, every call with `room` bytes of output.
call_sizes fixed_sizes(size_t window, size_t room);

// The input up to `split` first (in as many calls as that takes), then all
// the rest, every call with `room` bytes of output. A character cut at the
// split goes with the rest, as a caller carries it over.
call_sizes split_in_two(size_t split, size_t room);

// `sizes` as they are, noting in `stalled` whenever a call could make no
// progress with the room that `sizes` gave it, so that the next had to get
// more.
call_sizes noting_stalls(const call_sizes &sizes, bool &stalled);

// Converts `input` with a fresh handle in calls sized by `sizes`, the way a
// caller feeds a stream: after E2BIG it calls again with what was not
// consumed; after EINVAL with more input available (the window cut a
// character) it widens the window; EINVAL at the true end of the input and
// EILSEQ end the stream. The stream is then flushed, the flush's room sized
// the same way.
stream_outcome convert_in_calls(const module &m, uint32_t flags, std::string_view input,
                                const call_sizes &sizes,
                                const call_rules &rules = any_module_rules());
// The same on a handle that the caller opened and closes.
stream_outcome convert_in_calls_on(const module &m, void *cd, std::string_view input,
                                   const call_sizes &sizes,
                                   const call_rules &rules = any_module_rules());

// The largest input window and output buffer that convert_streamed picks.
// Both may come out as 0: a call without input or without room must leave
// the stream as it was.
struct stream_limits {
    size_t max_window_bytes = 12;
    size_t max_room_bytes = 40;
};

// convert_in_calls with windows and rooms of random small sizes.
stream_outcome convert_streamed(const module &m, uint32_t flags, std::string_view input,
                                std::mt19937 &rng, const stream_limits &limits = {},
                                const call_rules &rules = any_module_rules());

} // namespace icv_test

#endif
