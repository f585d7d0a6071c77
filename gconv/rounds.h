// One round of a step: the engine converting from the step's input into
// one output area, or flushing into it, with the descriptor's state word
// read before and written after. The chaining to the next step is the
// entry points' business.
#ifndef GCONV_ROUNDS_H
#define GCONV_ROUNDS_H

#include "gconv/directions.h"

#include <cstddef>
#include <gconv.h>

// What a step keeps from gconv_init to gconv_end: read-only but for the
// next step's function, resolved once and then only read.
struct step_record {
    const direction *dir;
    translit_function translit;
    void *translit_library;
    __gconv_fct next_function; // accessed atomically
};

// Converts whole characters from *in into [*out, out_end) and moves both
// past what was converted. Returns __GCONV_EMPTY_INPUT when all the input
// is consumed (__GCONV_ILLEGAL_INPUT instead when //IGNORE skipped illegal
// or unrepresentable input), __GCONV_FULL_OUTPUT, __GCONV_INCOMPLETE_INPUT or
// __GCONV_ILLEGAL_INPUT where it stops. Adds the characters converted
// irreversibly to *irreversible.
int convert_round(const step_record &s, int step_flags, __mbstate_t *state,
                  const unsigned char **in, const unsigned char *in_end, unsigned char **out,
                  unsigned char *out_end, size_t *irreversible);

// convert_round for a step that reads the caller's input and writes the
// caller's output, standing in for two steps of the C library's: the first
// converting all its input into a buffer of its own, the second taking from
// there what fits. When the output fills up, the call ends as theirs would:
// with __GCONV_FULL_OUTPUT after the last character written when another
// character with output follows, even past input that //IGNORE skips;
// otherwise as the rest of the input ends (cut off, illegal, or all
// consumed). The step carries nothing in its state.
int convert_round_as_two_steps(const step_record &s, int step_flags, __mbstate_t *state,
                               const unsigned char **in, const unsigned char *in_end,
                               unsigned char **out, unsigned char *out_end, size_t *irreversible);

// Writes what the state word holds into [*out, out_end) and resets it;
// __GCONV_FULL_OUTPUT, with nothing written and the state kept, when it
// does not fit, otherwise __GCONV_OK.
int flush_round(const step_record &s, int step_flags, __mbstate_t *state, unsigned char **out,
                unsigned char *out_end);

#endif
