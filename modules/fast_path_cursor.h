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

inline cursor cursor_of_call(char **inbuf, const size_t *inbytesleft, char **outbuf,
                             const size_t *outbytesleft) {
    cursor c;
    c.in = reinterpret_cast<const unsigned char *>(*inbuf);
    c.in_end = c.in + *inbytesleft;
    c.out = reinterpret_cast<unsigned char *>(*outbuf);
    c.out_end = c.out + *outbytesleft;
    return c;
}

// What the cursor consumed and wrote, given back to the call's arguments.
inline void give_back_to_call(const cursor &c, char **inbuf, size_t *inbytesleft, char **outbuf,
                              size_t *outbytesleft) {
    *inbuf = reinterpret_cast<char *>(const_cast<unsigned char *>(c.in));
    *inbytesleft = static_cast<size_t>(c.in_end - c.in);
    *outbuf = reinterpret_cast<char *>(c.out);
    *outbytesleft = static_cast<size_t>(c.out_end - c.out);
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
