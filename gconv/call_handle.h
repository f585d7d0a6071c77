// The engine's handle for one call of a step, built on the caller's stack.
//
// The C library gives a conversion descriptor no open or close hook of its
// own, and the step's data is shared by every descriptor and thread that
// uses the step, so no handle outlives a call: each call sets one up as
// the engine's open would, without allocating, from the descriptor's state
// word, and writes back into that word what must carry over. Only
// composition carries anything: a letter read at the end of an input that
// may yet be followed by its mark. (The UTF-8 writer keeps nothing.)
#ifndef GCONV_CALL_HANDLE_H
#define GCONV_CALL_HANDLE_H

#include "encodings/UCS-4.h"
#include "encodings/UTF-8.h"
#include "gconv/directions.h"
#include "gconv/stopping_target.h"

#include <cstddef>
#include <gconv.h>

struct call_handle {
    generic_iconv_state st;
    unicode_udata ucs4_record; // the private record of a UCS-4 side
    utf8_udata utf8_record;    // the private record of a UTF-8 side
    stop_record stop;          // the private record of a stopping target
};

// Sets up the handle for a step of direction d under its flags, with what
// the state word carries.
void open_call_handle(call_handle *h, const direction &d, const call_policy &policy,
                      translit_function translit, const __mbstate_t &state);

// Stores what the handle carries into the next call.
void save_carried(const call_handle &h, __mbstate_t *state);

#endif
