// UTF-8: one to four bytes per Unicode scalar value, shortest form only; a
// byte-order mark at the start of the input is read and stands for no
// character, and none is ever written.
#ifndef ENCODINGS_UTF_8_H
#define ENCODINGS_UTF_8_H

#include "generic_iconv/generic_iconv.h"

extern const encoding_desc utf8_desc;

// The reader's record (the encoding's udata): whether nothing has been read
// since the last reset, so that a byte-order mark here is no character, and
// that flag as of the engine's last checkpoint. The writer keeps no state.
struct utf8_udata {
    unsigned char at_start;
    unsigned char saved_at_start;
};
static_assert(sizeof(utf8_udata) == 2);

#endif
