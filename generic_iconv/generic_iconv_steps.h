// The character steps that the conversion loop, the flush, the policies,
// hex restoration and composition all build on: reading one source
// character, converting one inc to target incs, and writing a run as one
// unit. This is the engine's leaf: these steps call nothing else of the
// engine, and every other engine source calls them.
#ifndef GENERIC_ICONV_GENERIC_ICONV_STEPS_H
#define GENERIC_ICONV_GENERIC_ICONV_STEPS_H

#include "generic_iconv/generic_iconv.h"

#include <cstddef>

// A hex replacement spells out at most the 24 bytes of hex_src_bytes (a
// reader's illegal sequence is shorter), six incs per byte: the prefix and
// two digits.
constexpr size_t MAX_SPELLED_BYTES = sizeof(generic_iconv_state::hex_src_bytes);
constexpr size_t HEX_INCS_PER_BYTE = 6;

// The transliteration library is not told how large its output array is;
// it gets this much, and a reported length beyond it is not trusted.
constexpr size_t TRANSLIT_CAPACITY = 64; // UCS-4 values

// A run is the target incs of one character, written as one unit. The
// longest is the hex replacement of MAX_SPELLED_BYTES (144 incs), which also
// covers the pending incs of a flush at MAX_INCS_PER_CHARACTER each.
constexpr size_t RUN_CAPACITY = MAX_SPELLED_BYTES * HEX_INCS_PER_BYTE;
constexpr size_t MAX_PENDING_INCS = sizeof(generic_iconv_state::hex_buf) / sizeof(inc);
static_assert(RUN_CAPACITY >= MAX_PENDING_INCS * MAX_INCS_PER_CHARACTER);
static_assert(RUN_CAPACITY >= MAX_INCS_PER_CHARACTER);

struct run {
    inc incs[RUN_CAPACITY];
    size_t len_bytes; // a multiple of 4
};

// Reads one source character with the reader the handle selects.
int read_source_char(generic_iconv_state *st, const unsigned char *src, size_t src_len, inc *out);

// What convert_inc gives besides the bytes of target incs it stored.
constexpr int INC_ILLEGAL = -1;           // the inc has no UCS-4 value
constexpr int INC_NOT_REPRESENTABLE = -2; // the target cannot represent it

// Converts one source inc (neither NUL nor NO_CHARACTER_INC) into target
// incs at dst: through direct_conv when the pairing has one, otherwise
// through UCS-4. Returns the bytes stored, a multiple of 4, or one of the
// two failures. The inc's UCS-4 form is left in ucs4 and ucs4_len for the
// policies (ucs4_len 0 when there is none).
int convert_inc(generic_iconv_state *st, inc c, inc *dst, uint32_t *ucs4, size_t *ucs4_len);

// Converts n pending source incs into target incs at dst; returns the bytes
// stored. Each inc is known to convert (it was accepted by hex restoration
// or composition matching).
size_t incs_to_incs(generic_iconv_state *st, const inc *src, size_t n, inc *dst);

// Writes n target incs as one unit, expanding composed keys when the
// handle expands on output: all of them, or none, with *outbuf,
// *outbytesleft and the target's private data as before and _errno E2BIG.
// A write is judged by what the writer returns, so an error already pending
// in _errno survives a write that fits.
bool output_run(generic_iconv_state *st, const inc *incs, size_t n, char **outbuf,
                size_t *outbytesleft);

// Writes n pending source incs as ordinary characters, followed by the
// n_after target incs of the character after them, all as one unit (as
// output_run). Between equal encodings the pending incs go out unchanged.
bool output_pending_incs(generic_iconv_state *st, const inc *pending, size_t n, const inc *after,
                         size_t n_after, char **outbuf, size_t *outbytesleft);

#endif
