// The caller's input and output as the fast paths walk them: a cursor of
// four pointers, taken from an iconv call's arguments and given back to
// them when the path stops.
#ifndef MODULES_FAST_PATH_CURSOR_H
#define MODULES_FAST_PATH_CURSOR_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// A fast path's helpers are inlined into its entry point (or its kernel's
// converter), so that the cursor stays in registers: reached through a
// pointer, each byte stored to the output could alias it and force it back
// to memory.
#define FAST_INLINE [[gnu::always_inline]] inline

namespace fast_path {

struct cursor {
    const unsigned char *in;
    const unsigned char *in_end;
    unsigned char *out;
    unsigned char *out_end;
};

// The bytes from `at` that a cursor spans of the `count` a caller gives: all
// of them, or as many as an end pointer can reach. A count may be anything,
// SIZE_MAX included, whatever the buffer behind it really holds. Bounded by
// PTRDIFF_MAX, the distance from any pointer up to the end is a non-negative
// ptrdiff_t, so that every `end - at >= n` of the paths means what it says;
// bounded by the addresses left above `at`, the end does not wrap around to
// below `at`. No buffer is that large: a count is cut only where it claims
// more than memory holds, and a path that reaches the cut stops there,
// leaving the rest to the plain route, which counts with the whole count.
inline size_t reachable_span(const void *at, size_t count) {
    const size_t above = UINTPTR_MAX - reinterpret_cast<uintptr_t>(at);
    const size_t bound = above < size_t{PTRDIFF_MAX} ? above : size_t{PTRDIFF_MAX};
    return count < bound ? count : bound;
}

inline cursor cursor_of_call(char **inbuf, const size_t *inbytesleft, char **outbuf,
                             const size_t *outbytesleft) {
    cursor c;
    c.in = reinterpret_cast<const unsigned char *>(*inbuf);
    c.in_end = c.in + reachable_span(c.in, *inbytesleft);
    c.out = reinterpret_cast<unsigned char *>(*outbuf);
    c.out_end = c.out + reachable_span(c.out, *outbytesleft);
    return c;
}

// What the cursor consumed and wrote, given back to the call's arguments,
// whose counts go down by exactly that: a count beyond the cursor's end
// keeps what the cursor did not span.
inline void give_back_to_call(const cursor &c, char **inbuf, size_t *inbytesleft, char **outbuf,
                              size_t *outbytesleft) {
    *inbytesleft -= static_cast<size_t>(c.in - reinterpret_cast<const unsigned char *>(*inbuf));
    *inbuf = reinterpret_cast<char *>(const_cast<unsigned char *>(c.in));
    *outbytesleft -= static_cast<size_t>(c.out - reinterpret_cast<unsigned char *>(*outbuf));
    *outbuf = reinterpret_cast<char *>(c.out);
}

static_assert(std::endian::native == std::endian::little,
              "UCS-4LE values and UTF-8 bytes are read and stored as native words");

// Four bytes of input as one word, the first byte lowest.
FAST_INLINE uint32_t load_word(const unsigned char *in) {
    uint32_t word;
    memcpy(&word, in, sizeof(word));
    return word;
}

} // namespace fast_path

#endif
