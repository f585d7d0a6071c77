// The conversion function of the step after this one.
#ifndef GCONV_NEXT_STEP_H
#define GCONV_NEXT_STEP_H

#include "gconv/rounds.h"

#include <gconv.h>

// The adapter's own entry points, which its step's record holds in the
// C library's mangled form: what the mangling is learnt from.
struct own_functions {
    __gconv_fct fct;
    __gconv_init_fct init;
    __gconv_end_fct end;
};

// The function of step + 1; null when it cannot be found. The C library
// keeps the function of a step that lives in a loaded module mangled,
// meant for its own callers only, and gives such a step a module name only
// when it did not read the chain from its module cache. The function is
// found once per step and kept in the step's record.
__gconv_fct next_step_function(const __gconv_step *step, const own_functions &own,
                               step_record *record);

#endif
