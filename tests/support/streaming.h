// Converting one input in pieces, as a caller does: small input windows and
// small output buffers, re-feeding whatever a call did not consume. Whatever
// the pieces, the output and the point where the stream stops must be those
// of a single call with ample room.
//
// The harness is generic in the behaviour flags and the module: the flags
// word goes to _icv_open_attr of a fresh handle, so every policy can be
// streamed the same way.
#ifndef TESTS_SUPPORT_STREAMING_H
#define TESTS_SUPPORT_STREAMING_H

#include "tests/support/module_loader.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace icv_test {

// A handle of `m`, opened with `flags` and closed when it goes out of scope.
class handle {
  public:
    handle(const module &m, uint32_t flags)
        : m_(m), cd_(m.open_attr(static_cast<int>(flags), nullptr)) {
        if (cd_ == INVALID_HANDLE)
            throw std::runtime_error("cannot open a conversion handle");
    }
    ~handle() { m_.close(cd_); }
    handle(const handle &) = delete;
    handle &operator=(const handle &) = delete;

    void *get() const { return cd_; }

  private:
    const module &m_;
    void *cd_;
};

// Where a conversion of a whole input ended, and what it wrote.
struct stream_outcome {
    std::string output;
    size_t stop_offset = 0; // input bytes consumed in all
    int error = 0;          // 0 when everything was converted and flushed; else EINVAL or EILSEQ
    bool operator==(const stream_outcome &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const stream_outcome &o) {
    os << "{stop " << o.stop_offset << ", errno " << o.error << ", " << o.output.size()
       << " output bytes:";
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char c : o.output)
        os << ' ' << digits[c >> 4] << digits[c & 0xF];
    return os << '}';
}

// Room that holds the output of any input byte under every policy: a hex
// replacement spells one byte as six characters of four bytes each.
inline size_t ample_room(std::string_view input) {
    return 24 * input.size() + 64;
}

// The reference: one conversion call with ample room, then, when it
// succeeded, one flush with ample room.
inline stream_outcome convert_whole(const module &m, uint32_t flags, std::string_view input) {
    handle h(m, flags);
    stream_outcome outcome;
    call_result c = convert(m, h.get(), input, ample_room(input));
    outcome.output = c.output;
    outcome.stop_offset = c.consumed;
    if (c.result == FAILED) {
        outcome.error = c.error;
        return outcome;
    }
    call_result f = flush(m, h.get(), ample_room(input));
    if (f.result == FAILED)
        throw std::runtime_error("a flush with ample room failed");
    outcome.output += f.output;
    return outcome;
}

// The largest input window and output buffer that convert_streamed picks.
// Both may come out as 0: a call without input or without room must leave
// the stream as it was.
struct stream_limits {
    size_t max_window_bytes = 12;
    size_t max_room_bytes = 40;
};

namespace streaming_detail {

inline size_t pick(std::mt19937 &rng, size_t low, size_t high) {
    return std::uniform_int_distribution<size_t>(low, std::max(low, high))(rng);
}

// Flushes with random small buffers, growing the room after each failure
// until the pending output fits.
inline void flush_streamed(const module &m, void *cd, std::mt19937 &rng,
                           const stream_limits &limits, std::string &output) {
    size_t min_room = 1;
    for (;;) {
        const size_t room = pick(rng, min_room, limits.max_room_bytes);
        call_result f = flush(m, cd, room);
        output += f.output;
        if (f.result != FAILED)
            return;
        if (f.error != E2BIG)
            throw std::runtime_error("a flush failed with an error other than E2BIG");
        min_room = f.output.empty() ? room + 1 : 1;
    }
}

} // namespace streaming_detail

// Converts `input` with a fresh handle in calls of random window and room
// sizes, the way a caller feeds a stream: after E2BIG it calls again with
// what was not consumed; after EINVAL with more input available (the window
// cut a character) it widens the window; EINVAL at the true end of the input
// and EILSEQ end the stream. A stream that converted everything is flushed,
// again in small buffers.
inline stream_outcome convert_streamed(const module &m, uint32_t flags, std::string_view input,
                                       std::mt19937 &rng, const stream_limits &limits = {}) {
    using streaming_detail::pick;
    handle h(m, flags);
    stream_outcome outcome;
    size_t pos = 0;
    // Lower bounds that guarantee progress after a call that could make none.
    size_t min_window = 0;
    size_t min_room = 0;
    while (pos < input.size()) {
        size_t window =
            std::min(input.size() - pos, pick(rng, min_window, limits.max_window_bytes));
        size_t room = pick(rng, min_room, limits.max_room_bytes);
        call_result c = convert(m, h.get(), input.substr(pos, window), room);
        pos += c.consumed;
        outcome.output += c.output;
        const bool progressed = c.consumed != 0 || !c.output.empty();
        if (c.result != FAILED) {
            if (c.consumed != window)
                throw std::runtime_error("a successful call left input unconsumed");
            min_window = 0;
            min_room = 0;
            continue;
        }
        if (c.error == E2BIG) {
            min_window = progressed ? 0 : min_window;
            min_room = progressed ? 0 : room + 1;
            continue;
        }
        const size_t cut_bytes = window - c.consumed;
        if (c.error == EINVAL && pos + cut_bytes < input.size()) {
            min_window = cut_bytes + 1;
            min_room = 0;
            continue;
        }
        outcome.error = c.error;
        break;
    }
    outcome.stop_offset = pos;
    if (outcome.error == 0)
        streaming_detail::flush_streamed(m, h.get(), rng, limits, outcome.output);
    return outcome;
}

// Random BIG5-HKSCS:2004 input, built from pieces whose kind is known, so a
// test can tell what each stretch of the input must do.
enum class big5hk_piece_kind {
    ascii,       // one byte 00-7F, NUL included
    mapped,      // a two-byte code with a UCS-4 value (leads A4-C5, all cells full)
    unmapped,    // a well-formed two-byte code without one (leads 81-87)
    never_first, // 80 or FF, illegal as a first byte
    bad_trail,   // a lead and a byte outside both trail ranges
    lead_at_end, // a lone lead byte; only ever the last piece
};

struct big5hk_piece {
    big5hk_piece_kind kind;
    std::string bytes;
};

// Relative weights of the piece kinds, and the chance that the input ends
// with a lone lead byte.
struct big5hk_mix {
    unsigned ascii = 40;
    unsigned mapped = 40;
    unsigned unmapped = 1;
    unsigned never_first = 1;
    unsigned bad_trail = 1;
    double lead_at_end = 0.1;
};

namespace streaming_detail {

inline char byte_in(std::mt19937 &rng, unsigned low, unsigned high) {
    return static_cast<char>(std::uniform_int_distribution<unsigned>(low, high)(rng));
}

inline bool is_trail(unsigned byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE);
}

// A byte drawn uniformly from those that may (or may not) follow a lead.
inline char byte_where(std::mt19937 &rng, bool trail) {
    for (;;) {
        unsigned byte = rng() & 0xFF;
        if (is_trail(byte) == trail)
            return static_cast<char>(byte);
    }
}

inline big5hk_piece random_piece(std::mt19937 &rng, const big5hk_mix &mix) {
    std::discrete_distribution<int> kinds({double(mix.ascii), double(mix.mapped),
                                           double(mix.unmapped), double(mix.never_first),
                                           double(mix.bad_trail)});
    switch (static_cast<big5hk_piece_kind>(kinds(rng))) {
    case big5hk_piece_kind::ascii:
        return {big5hk_piece_kind::ascii, {byte_in(rng, 0x00, 0x7F)}};
    case big5hk_piece_kind::mapped:
        return {big5hk_piece_kind::mapped, {byte_in(rng, 0xA4, 0xC5), byte_where(rng, true)}};
    case big5hk_piece_kind::unmapped:
        return {big5hk_piece_kind::unmapped, {byte_in(rng, 0x81, 0x87), byte_where(rng, true)}};
    case big5hk_piece_kind::never_first:
        return {big5hk_piece_kind::never_first, {rng() % 2 ? '\x80' : '\xFF'}};
    default:
        return {big5hk_piece_kind::bad_trail, {byte_in(rng, 0x81, 0xFE), byte_where(rng, false)}};
    }
}

} // namespace streaming_detail

// `count` pieces drawn by `mix`, possibly followed by a lone lead byte.
inline std::vector<big5hk_piece> random_big5hk_pieces(std::mt19937 &rng, size_t count,
                                                      const big5hk_mix &mix = {}) {
    std::vector<big5hk_piece> pieces;
    for (size_t i = 0; i < count; ++i)
        pieces.push_back(streaming_detail::random_piece(rng, mix));
    if (std::bernoulli_distribution(mix.lead_at_end)(rng))
        pieces.push_back(
            {big5hk_piece_kind::lead_at_end, {streaming_detail::byte_in(rng, 0x81, 0xFE)}});
    return pieces;
}

inline std::string joined_bytes(const std::vector<big5hk_piece> &pieces) {
    std::string bytes;
    for (const big5hk_piece &p : pieces)
        bytes += p.bytes;
    return bytes;
}

} // namespace icv_test

#endif
