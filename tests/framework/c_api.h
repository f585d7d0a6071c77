#ifndef TESTS_FRAMEWORK_C_API_H
#define TESTS_FRAMEWORK_C_API_H

#ifdef __cplusplus
extern "C" {
#endif

/* Converts "A" from BIG5-HKSCS2004 to UCS-4LE in C: the bytes written into
 * out, or -1. */
long convert_letter_from_c(char out[4]);

#ifdef __cplusplus
}
#endif

#endif
