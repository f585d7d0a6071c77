// A converter module standing in for the step after the adapter's: it
// takes all its input, and counts its calls in a variable of its own.
#include <cstddef>
#include <gconv.h>

extern "C" {

__attribute__((visibility("default"))) int stub_calls = 0;

__attribute__((visibility("default"))) int gconv(__gconv_step *, __gconv_step_data *,
                                                 const unsigned char **inptrp,
                                                 const unsigned char *inend, unsigned char **,
                                                 size_t *, int do_flush, int) {
    ++stub_calls;
    if (do_flush == 0)
        *inptrp = inend;
    return __GCONV_EMPTY_INPUT;
}
}
