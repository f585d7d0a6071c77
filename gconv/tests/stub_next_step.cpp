// A converter module standing in for the step after the adapter's: it
// takes all its input, and counts its calls in a variable of its own. It
// also exports a function of the same type by another name, which is no
// step function.
#include <cstddef>
#include <gconv.h>

extern "C" {

__attribute__((visibility("default"))) int stub_calls = 0;

__attribute__((visibility("default"))) int gconv(__gconv_step *, __gconv_step_data *,
                                                 const unsigned char **inptrp,
                                                 const unsigned char *inend, unsigned char **,
                                                 size_t *, int do_flush, int) {
    ++stub_calls;
    if (do_flush != 0)
        return __GCONV_OK;
    *inptrp = inend;
    return __GCONV_EMPTY_INPUT;
}

__attribute__((visibility("default"))) int
not_gconv(__gconv_step *step, __gconv_step_data *data, const unsigned char **inptrp,
          const unsigned char *inend, unsigned char **outbufstart, size_t *irreversible,
          int do_flush, int consume_incomplete) {
    return gconv(step, data, inptrp, inend, outbufstart, irreversible, do_flush,
                 consume_incomplete);
}
}
