// The entry points that the host's conversion framework calls, the same for
// every module. Only _icv_open knows the module's pair; it lives in the
// module's pairing source and builds its handle with icv_open_pair.
#ifndef GENERIC_ICONV_ICONV_COMMON_IMPL_H
#define GENERIC_ICONV_ICONV_COMMON_IMPL_H

#include "generic_iconv/generic_iconv.h"

#include <cstddef>
#include <cstdint>

// What a failed open returns: the pointer whose bits are all ones.
#define ICV_INVALID_HANDLE (reinterpret_cast<void *>(static_cast<intptr_t>(-1)))

extern "C" {
// Opens a handle for the module's pair; the argument is ignored.
GENERIC_ICONV_EXPORT void *_icv_open(const char *);
// As _icv_open, then conv_flags = flags; the second argument is ignored.
GENERIC_ICONV_EXPORT void *_icv_open_attr(int flags, void *);
// Reads or changes conv_flags (CTL_* requests); 0, or -1 with ENOTSUP.
GENERIC_ICONV_EXPORT int _icv_iconvctl(void *cd, int request, void *arg);
// Destroys a handle; a null one sets EBADF.
GENERIC_ICONV_EXPORT void _icv_close(void *cd);
// Converts or flushes, exactly as _generic_iconv.
GENERIC_ICONV_EXPORT size_t _icv_iconv(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                                       size_t *outbytesleft);
// Converts a whole string with a handle of its own, in string mode: a NUL
// ends it (unless FLAG_SKIP_NUL), a character cut off at its end is illegal
// input. Only FLAG_SKIP_NUL and FLAG_ILLEGAL_SUBST of the flags apply. On
// return *inlen holds the input bytes not converted, *outlen the room left.
GENERIC_ICONV_EXPORT size_t _icv_iconvstr(char *inarray, size_t *inlen, char *outarray,
                                          size_t *outlen, int flags);
}

// Sets the fields a pairing chooses beyond its descriptors (composition,
// direct_conv, ...) on the fresh record, before the engine opens it.
typedef void (*pairing_setup)(generic_iconv_state *st);

// The body of every _icv_open: a zero-filled record with the pair's
// descriptors, opened by the engine; the invalid handle (errno set) when
// either fails.
void *icv_open_pair(const encoding_desc *from, const encoding_desc *to, pairing_setup setup);

// What a module's pairing source chooses: the two descriptors, and the
// setup of the fields beyond them (null for none).
struct icv_pairing {
    const encoding_desc *from;
    const encoding_desc *to;
    pairing_setup setup;
};

// The module's own pairing, defined by its pairing source, which opens its
// handles with it; _icv_iconvstr builds its handle of one call from it too.
extern const icv_pairing icv_module_pairing;

inline void *icv_open_pair(const icv_pairing &pairing) {
    return icv_open_pair(pairing.from, pairing.to, pairing.setup);
}

#endif
