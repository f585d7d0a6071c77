// The conversion function of the step after this one.
#ifndef GCONV_NEXT_STEP_H
#define GCONV_NEXT_STEP_H

#include "gconv/rounds.h"

#include <gconv.h>

// The function of step + 1; null when it cannot be found. The C library
// keeps the function of a step that lives in a loaded module in a mangled
// form, meant for its own callers only; the module's exported function is
// looked up instead, once per step, and kept in the step's record.
__gconv_fct next_step_function(const __gconv_step *step, step_record *record);

#endif
