/*
 * Feeds one input to a handle, in a single call or in many, and gathers the bytes written, the
 * stop offset and the errno in a stream_outcome. The random, fixed and split sizes share one loop,
 * which asks a call_sizes for a window and a room and raises the lower bounds when a call gets
 * stuck. Both routes end with a flush on the same handle, also after an error, so their outcomes
 * can be compared.
 */
#include "tests/support/streaming.h"

#include "generic_iconv/generic_iconv.h"

#include <algorithm>
#include <cerrno>
#include <ostream>

namespace icv_test {

namespace {

// Flushes in calls whose room `sizes` picks, growing the lower bound after
// each failure that wrote nothing until the pending output fits.
void flush_in_calls(const module &m, void *cd, const call_sizes &sizes, const call_rules &rules,
                    std::string &output) {
    size_t least_room = 0;
    for (;;) {
        const size_t room = sizes.room(least_room);
        const call_result f = flush(m, cd, flush_form::null_inbuf_with_room, room, rules);
        output += f.output;
        if (f.result != FAILED)
            return;
        // A flush that wrote nothing gets at least one byte more next time: after a room of 3, 4
        // or more. One that wrote something starts again from no bound.
        least_room = f.output.empty() ? room + 1 : 0;
    }
}

size_t pick(std::mt19937 &rng, size_t low, size_t high) {
    // The distribution needs low <= high, so a bound raised past the limit wins: low 41 with high
    // 40 gives 41.
    return std::uniform_int_distribution<size_t>(low, std::max(low, high))(rng);
}

} // namespace

std::ostream &operator<<(std::ostream &os, const stream_outcome &o) {
    os << "{stop " << o.stop_offset << ", errno " << o.error << ", " << o.output.size()
       << " output bytes:";
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char c : o.output)
        os << ' ' << digits[c >> 4] << digits[c & 0xF];
    return os << '}';
}

call_sizes fixed_sizes(size_t window, size_t room) {
    return {[window](size_t, size_t least) { return std::max(window, least); },
            [room](size_t least) { return std::max(room, least); }};
}

call_sizes split_in_two(size_t split, size_t room) {
    return {[split](size_t pos, size_t least) {
                // With split 5 and pos 3 the window is 2. If those bytes are a cut character, the
                // bound comes back as 3 and the window opens to the rest of the input.
                return pos < split && least == 0 ? split - pos : SIZE_MAX;
            },
            [room](size_t least) { return std::max(room, least); }};
}

call_sizes noting_stalls(const call_sizes &sizes, bool &stalled) {
    return {sizes.window, [room = sizes.room, &stalled](size_t least) {
                // A bound above room(0) means that the usual room was too small, which presumes
                // that room(0) gives the same answer each time. `stalled` is held by reference and
                // must outlive the returned sizes.
                stalled = stalled || least > room(0);
                return room(least);
            }};
}

stream_outcome convert_whole(const module &m, uint32_t flags, std::string_view input,
                             const call_rules &rules) {
    handle h(m, flags);
    static_cast<generic_iconv_state *>(h.get())->via_iconvstr = rules.string_mode ? 1 : 0;
    stream_outcome outcome;
    const call_result c = convert(m, h.get(), input, ample_room(input.size()), rules);
    outcome.output = c.output;
    outcome.stop_offset = c.consumed;
    if (c.result == FAILED) {
        require(c.error != E2BIG, "a conversion with ample room ran out of it");
        outcome.error = c.error;
    }
    const call_result f =
        flush(m, h.get(), flush_form::null_inbuf_with_room, ample_room(input.size()), rules);
    require(f.result != FAILED, "a flush with ample room failed");
    outcome.output += f.output;
    return outcome;
}

stream_outcome convert_in_calls(const module &m, uint32_t flags, std::string_view input,
                                const call_sizes &sizes, const call_rules &rules) {
    handle h(m, flags);
    return convert_in_calls_on(m, h.get(), input, sizes, rules);
}

stream_outcome convert_in_calls_on(const module &m, void *cd, std::string_view input,
                                   const call_sizes &sizes, const call_rules &rules) {
    require(!rules.string_mode, "a string conversion is one call, never a stream");
    stream_outcome outcome;
    // Windows and rooms of 0 use up calls without moving the stream, hence the wide margin: 10
    // input bytes give a limit of 1664.
    const size_t call_limit = 64 * input.size() + 1024;
    size_t calls = 0;
    size_t pos = 0;
    size_t least_window = 0;
    size_t least_room = 0;
    while (pos < input.size()) {
        require(++calls < call_limit, "the stream never ends");
        const size_t window = std::min(input.size() - pos, sizes.window(pos, least_window));
        const size_t room = sizes.room(least_room);
        const call_result c = convert(m, cd, input.substr(pos, window), room, rules);
        pos += c.consumed;
        outcome.output += c.output;
        const bool progressed = c.consumed != 0 || !c.output.empty();
        if (c.result != FAILED) {
            least_window = 0;
            least_room = 0;
            continue;
        }
        if (c.error == E2BIG) {
            // Without progress the window bound stays, so a window widened for a cut character
            // does not shrink while the room grows.
            least_window = progressed ? 0 : least_window;
            least_room = progressed ? 0 : room + 1;
            continue;
        }
        // pos already includes the consumed bytes, so pos + cut_bytes is the window's end. A
        // window of 4 at offset 10 with 3 consumed gives pos 13 and cut_bytes 1: the next window
        // has at least 2 bytes, unless the input ends at 14, where EINVAL is final.
        const size_t cut_bytes = window - c.consumed;
        if (c.error == EINVAL && pos + cut_bytes < input.size()) {
            least_window = cut_bytes + 1;
            least_room = 0;
            continue;
        }
        outcome.error = c.error;
        break;
    }
    outcome.stop_offset = pos;
    flush_in_calls(m, cd, sizes, rules, outcome.output);
    return outcome;
}

stream_outcome convert_streamed(const module &m, uint32_t flags, std::string_view input,
                                std::mt19937 &rng, const stream_limits &limits,
                                const call_rules &rules) {
    const call_sizes random_sizes = {
        [&](size_t, size_t least) { return pick(rng, least, limits.max_window_bytes); },
        [&](size_t least) { return pick(rng, least, limits.max_room_bytes); },
    };
    return convert_in_calls(m, flags, input, random_sizes, rules);
}

} // namespace icv_test
