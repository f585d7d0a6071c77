// The one seam through which a pairing may convert in bulk.
//
// A module's pairing may define generic_iconv_fast_paths: for each pair of
// descriptors it has a fast path for, the pair, the function and the
// composition table the pairing sets, the list ending at an entry whose
// `from` is null. The engine calls the function of the handle's exact pair
// of descriptors and composition table, and of no other, at the start of
// every character step, before the plain route, whenever nothing in the
// handle asks for the plain route's per-character work: no incs that
// composition carries, no direct_conv, no wide-character slots and no
// hex_src_len. Conversion policies do not stand in the way: they act only on
// characters the fast path leaves alone. An entry whose function is null
// (not built for this processor) is the plain route.
//
// Under hex restoration the fast path runs too, where the entry says how
// its source writes ASCII: each ASCII character as its own byte followed by
// zero bytes, ascii_unit_bytes in all. While no incs of a sequence are held,
// the engine then gives it only the input before the next place where a
// sequence may begin (generic_iconv/hex_prefix_search.h); without
// ascii_unit_bytes, hex restoration keeps to the plain route.
//
// A fast path converts, from *inbuf, a prefix of whole characters that the
// plain route would convert into their ordinary run, with nothing for the
// policies to do, and advances all four pointers and counts past them, just
// as the plain route would; it writes only whole characters that fit. It
// stops, leaving the rest to the plain route, at the first character it does
// not handle itself (anything illegal, unrepresentable, cut off by the end of
// the input, special to string mode, or the first of an item of its
// composition table) and when the next character would not fit. It never
// sets _errno and leaves the handle's fields and the encodings' private
// records alone: after the first run of a call that converts anything, the
// engine converts its first character again the plain way and checkpoints
// the records, which leaves them as the plain route would have. This holds
// because no character after the first since a reset changes either record;
// a fast path leaves the characters where that does not hold, such as the
// first after a reset of a reader that reads a byte-order mark, to the plain
// route.
#ifndef GENERIC_ICONV_FAST_PATH_H
#define GENERIC_ICONV_FAST_PATH_H

#include "generic_iconv/generic_iconv.h"

#include <cstddef>

typedef void (*fast_path_function)(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                                   char **outbuf, size_t *outbytesleft);

struct fast_path {
    const encoding_desc *from;
    const encoding_desc *to;
    fast_path_function convert;
    const compose_item *composition; // null: for handles without a table
    size_t ascii_unit_bytes = 0;     // 0: unknown; see hex restoration above
};

extern const fast_path generic_iconv_fast_paths[] __attribute__((weak));

#endif
