// What the conversion loop calls in the engine's other sources: the flush,
// the policies, hex restoration and composition matching. Each of them
// builds on the character steps of generic_iconv_steps.h and on nothing
// else of the engine, so no two engine sources call each other.
#ifndef GENERIC_ICONV_GENERIC_ICONV_INTERNAL_H
#define GENERIC_ICONV_GENERIC_ICONV_INTERNAL_H

#include "generic_iconv/generic_iconv_steps.h"

#include <cstddef>

// The flush: writes the pending incs and re-initialises both encodings.
size_t generic_iconv_reset(generic_iconv_state *st, char **outbuf, size_t *outbytesleft);

// Policies. `bytes`/`ret_len` are the character's input bytes. The illegal
// policy fills `out` and returns true, or returns false with st->_errno set
// to the reason the call stops (read_error: the reader's error stays).
bool apply_illegal_policy(generic_iconv_state *st, const unsigned char *bytes, int ret_len,
                          bool read_error, run *out);
// Whether the illegal policy of these flags writes the replacement
// characters.
bool illegal_policy_substitutes(uint32_t flags);
// Non-identical input stops the call only under CTL_SET_NON_ID_STOP: then
// returns false with st->_errno EILSEQ. Otherwise counts ret_len into
// nonid_total, fills `out` and returns true.
bool apply_non_identical_policy(generic_iconv_state *st, const unsigned char *bytes, int ret_len,
                                const uint32_t *ucs4, size_t ucs4_len, run *out);

// Hex restoration at the start of a character, looking ahead from the held
// incs of earlier calls (hex_buf) on into the input.
enum class hex_outcome {
    restored,    // the byte is written and the input moved past the sequence
    input_ended, // all the input is consumed, its incs held in hex_buf
    cut_off,     // the input is consumed up to a character cut off at its end,
                 // the incs before it held in hex_buf; _errno is EINVAL
    refuted,     // no sequence here: nothing written, nothing consumed. Held
                 // incs are still in hex_buf: the first of them is the
                 // character to convert next, before the input
};
hex_outcome restore_hex_sequence(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                                 char **outbuf, size_t *outbytesleft);

// Composition on input: one matching step in place of a plain read. The
// step works on a copy of compose_buf; what compose_buf holds once the
// step's result is written is in `carried`, for the loop to commit then, so
// that a result that does not fit leaves the handle as it was.
struct compose_step {
    inc result;
    int ret_len; // this call's input bytes that the result covers
    inc carried[4];
    size_t carried_len;
};
void compose_match(generic_iconv_state *st, const unsigned char *src, size_t src_len,
                   compose_step *step);

#endif
