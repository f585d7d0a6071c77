/* A program of another project, built against an install of the framework
 * alone: it prints the module directory in force, then converts one
 * BIG5-HKSCS:2004 character into UCS-4LE and checks the result. */
#include <icv/icv.h>

#include <stdio.h>
#include <string.h>

int main(void) {
    printf("%s\n", icv_module_dir());
    icv_t cd = icv_open("UCS-4LE", "BIG5-HKSCS2004");
    if (cd == ICV_INVALID) {
        fprintf(stderr, "consumer: %s\n", icv_error_message());
        return 1;
    }
    char input[] = "\xA4\x40";
    char output[8];
    char *in = input;
    char *out = output;
    size_t in_left = 2;
    size_t out_left = sizeof output;
    const size_t result = icv_conv(cd, &in, &in_left, &out, &out_left);
    icv_close(cd);
    if (result != 0 || in_left != 0 || out_left != 4 || memcmp(output, "\x00\x4E\x00\x00", 4)) {
        fprintf(stderr, "consumer: A440 did not convert to U+4E00\n");
        return 1;
    }
    return 0;
}
