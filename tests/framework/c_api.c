/* The framework's header and functions as a C program sees them. */
#include "tests/framework/c_api.h"

#include "framework/icv.h"

long convert_letter_from_c(char out[4]) {
    icv_t cd = icv_open("UCS-4LE", "BIG5-HKSCS2004");
    if (cd == ICV_INVALID)
        return -1;
    char letter[] = "A";
    char *in = letter;
    size_t in_left = 1;
    size_t out_left = 4;
    size_t result = icv_conv(cd, &in, &in_left, &out, &out_left);
    icv_close(cd);
    return result == (size_t)-1 ? -1 : (long)(4 - out_left);
}
