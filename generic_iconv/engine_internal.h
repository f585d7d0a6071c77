// What the engine's own sources share: the sizes of the arrays a character's
// conversion works in, and the steps that the conversion loop, the flush,
// the policies, hex restoration and composition call in one another.
#ifndef GENERIC_ICONV_ENGINE_INTERNAL_H
#define GENERIC_ICONV_ENGINE_INTERNAL_H

#include "generic_iconv/generic_iconv.h"

#include <cstddef>

// What a descriptor may produce for one character. Nothing tells
// inc_to_ucs4, ucs4_to_inc, direct_conv or transliterate how large the array
// it fills is, so these are the bounds every encoding must keep.
constexpr size_t MAX_UCS4_PER_CHARACTER = 8;  // UCS-4 values from one inc_to_ucs4
constexpr size_t MAX_INCS_PER_CHARACTER = 24; // target incs from one ucs4_to_inc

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
// covers the six pending incs of a flush at MAX_INCS_PER_CHARACTER each and
// a whole transliteration.
constexpr size_t RUN_CAPACITY = MAX_SPELLED_BYTES * HEX_INCS_PER_BYTE;
constexpr size_t MAX_PENDING_INCS = sizeof(generic_iconv_state::hex_buf) / sizeof(inc);
static_assert(RUN_CAPACITY >= MAX_PENDING_INCS * MAX_INCS_PER_CHARACTER);
static_assert(RUN_CAPACITY >= TRANSLIT_CAPACITY);

struct run {
    inc incs[RUN_CAPACITY];
    size_t len_bytes; // a multiple of 4
};

// Reads one source character with the reader the handle selects.
int read_source_char(generic_iconv_state *st, const unsigned char *src, size_t src_len, inc *out);

// Writes n incs as one unit: all of them, or none with *outbuf and
// *outbytesleft as before and st->_errno set by the writer.
void output_incs(generic_iconv_state *st, const inc *incs, size_t n, char **outbuf,
                 size_t *outbytesleft);

// Converts n pending source incs into target incs at dst; returns the bytes
// stored. Each inc is known to convert (it was accepted by hex restoration
// or composition matching).
size_t incs_to_incs(generic_iconv_state *st, const inc *src, size_t n, inc *dst);

// Pending source incs as target incs at dst, unchanged between equal
// encodings; returns how many incs it stored.
size_t pending_to_target_incs(generic_iconv_state *st, const inc *pending, size_t n, inc *dst);

// The flush: writes the pending incs and re-initialises both encodings.
size_t generic_iconv_reset(generic_iconv_state *st, char **outbuf, size_t *outbytesleft);

// Policies. `bytes`/`ret_len` are the character's input bytes. The illegal
// policy fills `out` and returns true, or returns false with st->_errno set
// to the reason the call stops (read_error: the reader's error stays).
bool apply_illegal_policy(generic_iconv_state *st, const unsigned char *bytes, int ret_len,
                          bool read_error, run *out);
// Non-identical input never stops the call: counts ret_len into nonid_total
// and fills `out`.
void apply_non_identical_policy(generic_iconv_state *st, const unsigned char *bytes, int ret_len,
                                const uint32_t *ucs4, size_t ucs4_len, run *out);

// Hex restoration's look-ahead from src over src_len bytes, appending the
// incs it accepts to st->hex_buf.
enum class hex_lookahead { no_sequence, complete, input_ended };
struct hex_scan {
    hex_lookahead outcome;
    const unsigned char *src; // where the look-ahead stopped
    size_t src_len;           // input bytes left there
};
hex_scan scan_hex_sequence(generic_iconv_state *st, const unsigned char *src, size_t src_len);
// The byte that the two digits of a complete sequence in hex_buf spell.
unsigned char toDecml(const generic_iconv_state *st, inc high, inc low);
// Held incs kept from an earlier call that this call's look-ahead refuted
// are written as ordinary characters together with the run of the character
// after them, as one unit: if the unit does not fit, nothing of it is
// written and the incs stay held, so the next call repeats the same
// look-ahead whatever room it has. Both clear hex_len once the incs are out.
void output_with_held_hex_incs(generic_iconv_state *st, size_t held, const inc *incs, size_t n,
                               char **outbuf, size_t *outbytesleft);
// The same where the character after them writes nothing; false when they
// do not fit. A pending error in st->_errno survives a write that fits.
bool output_held_hex_incs(generic_iconv_state *st, size_t held, char **outbuf,
                          size_t *outbytesleft);

// Composition on input: one matching step in place of a plain read. Leaves
// the result in *inc and *ret_len; returns 1 after a full match, -1 when no
// item matched and 0 otherwise.
int compose_match(generic_iconv_state *st, const unsigned char *src, size_t src_len, inc *inc,
                  int *ret_len);
// Composition on output: the target incs a composed key stands for, at most
// four; 0 when the table has no such key.
size_t expand_composed_key(const generic_iconv_state *st, inc key, inc expansion[4]);

#endif
