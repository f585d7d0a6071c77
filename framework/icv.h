/* The conversion framework: opens a converter for a pair of codesets by
 * loading the conversion module that serves the pair, and converts through
 * it with the semantics of POSIX iconv.
 *
 * A module is the shared object FROM%TO.so in the module directory, FROM and
 * TO being canonical codeset names. That directory is the build tree's
 * modules folder for the framework of the build tree, and for an installed
 * framework the folder icv/modules beside the library file itself, wherever
 * the install was put; the environment variable ICV_MODULE_PATH, which names
 * one directory, overrides it.
 *
 * Every function reports a failure as -1 (or ICV_INVALID for a converter)
 * with errno set; icv_error_message() then says what went wrong in words.
 * The header is plain C, usable from C and C++. */
#ifndef FRAMEWORK_ICV_H
#define FRAMEWORK_ICV_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ICV_EXPORT __attribute__((visibility("default")))

typedef struct icv_converter *icv_t;

/* What a failed icv_open returns: the converter whose bits are all ones. */
#define ICV_INVALID ((icv_t)(intptr_t)-1)

/* The environment variable that overrides the module directory. */
#define ICV_MODULE_PATH_ENV "ICV_MODULE_PATH"

/* The longest codeset name accepted, in bytes. */
#define ICV_CODESET_NAME_MAX 64

/* Behaviour flags of a converter (icv_open_attr, ICV_CTL_SET_FLAGS). */
#define ICV_FLAG_SKIP_NUL 0x0001U         /* one-shot strings: a NUL is skipped */
#define ICV_FLAG_ILLEGAL_SUBST 0x0002U    /* illegal input -> replacement character */
#define ICV_FLAG_ILLEGAL_DROP 0x0100U     /* illegal input -> nothing */
#define ICV_FLAG_ILLEGAL_TO_HEX 0x0200U   /* illegal input -> "IL--XX" per byte */
#define ICV_FLAG_ILLEGAL_FROM_HEX 0x0400U /* "IL--XX" in the input -> byte XX */
#define ICV_FLAG_NON_ID_DROP 0x0800U      /* unrepresentable input -> nothing */
#define ICV_FLAG_NON_ID_TO_HEX 0x1000U    /* unrepresentable input -> "NI--XX" per byte */
#define ICV_FLAG_NON_ID_FROM_HEX 0x2000U  /* "NI--XX" in the input -> byte XX */
#define ICV_FLAG_NON_ID_TRANSLIT 0x4000U  /* unrepresentable input -> transliteration */

/* Requests of icv_ctl; arg points to an int. */
#define ICV_CTL_GET_FLAGS 1
#define ICV_CTL_GET_DROP 2
#define ICV_CTL_GET_TRANSLIT 3
#define ICV_CTL_SET_FLAGS 4
#define ICV_CTL_SET_DROP 5
#define ICV_CTL_SET_TRANSLIT 6
#define ICV_CTL_GET_RESERVED_STATUS 7

/* Opens a converter from fromcode to tocode. Codeset names consist of
 * letters, digits and "-_.:+", do not begin with ".", and are 1 to
 * ICV_CODESET_NAME_MAX bytes long. They are matched without regard to case,
 * a codeset's aliases standing for its canonical name (icv_codeset_names);
 * a name the framework does not know is looked for as it is. The target
 * name may end in the suffixes "//IGNORE" (ICV_FLAG_ILLEGAL_DROP) and
 * "//TRANSLIT" (ICV_FLAG_NON_ID_TRANSLIT), alone or together, in any case,
 * which add their flags to the converter's. Any other name or suffix, an
 * unknown pair and an unusable module fail with EINVAL.
 *
 * With ICV_FLAG_NON_ID_TRANSLIT as the policy for characters the target
 * lacks, a converter from UTF-8 or UCS-4LE spells such a character that the
 * module's transliteration library leaves alone as the first replacement
 * that the current locale's table (LC_CTYPE, as the C library's iconv reads
 * it at each call) offers and the target represents whole; "?" where there
 * is none. */
ICV_EXPORT icv_t icv_open(const char *tocode, const char *fromcode);
/* As icv_open, with the converter's initial behaviour flags. */
ICV_EXPORT icv_t icv_open_attr(const char *tocode, const char *fromcode, int flags);

/* Converts as much of the input as fits, as POSIX iconv: advances the
 * pointers and counts, returns the module's count of input converted
 * non-identically (0 for a lossless conversion), or (size_t)-1 with errno
 * EILSEQ (illegal input at *inbuf), EINVAL (the input ends inside a
 * character), E2BIG (the output is full) or EBADF. A null inbuf or *inbuf
 * writes what the converter holds into the output and resets it. Illegal
 * input that ICV_FLAG_ILLEGAL_DROP (//IGNORE) drops is skipped without an
 * error; icv_dropped counts it. */
ICV_EXPORT size_t icv_conv(icv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                           size_t *outbytesleft);

/* Reads or changes the converter's behaviour flags: 0, or -1 with errno
 * EBADF, EINVAL (null arg) or ENOTSUP (unknown request). */
ICV_EXPORT int icv_ctl(icv_t cd, int request, void *arg);

/* Closes the converter and unloads its module: 0, or -1 with EBADF. */
ICV_EXPORT int icv_close(icv_t cd);

/* How many bytes of illegal input the converter has dropped since it was
 * opened, under ICV_FLAG_ILLEGAL_DROP (which //IGNORE sets), whichever call
 * dropped them; a flush does not reset the count. 0, or -1 with errno EBADF,
 * EINVAL (null bytes) or ENOTSUP (a module not built on the generic engine:
 * it drops without saying how much). */
ICV_EXPORT int icv_dropped(icv_t cd, uint64_t *bytes);

/* Converts a whole string in one call, with a converter of its own that
 * lives only for the call; the names are read as icv_open reads them, the
 * flags of suffixes added to flags. Only ICV_FLAG_SKIP_NUL and
 * ICV_FLAG_ILLEGAL_SUBST apply; a NUL ends the string unless skipped, and a
 * character cut off at its end is illegal (EINVAL). A target name with
 * //IGNORE fails with EINVAL, since a one-shot string cannot drop illegal
 * input (icv_open and icv_conv can); any other bit of flags is ignored. On
 * return *inlen holds the input bytes not converted and *outlen the output
 * room left. */
ICV_EXPORT size_t icv_conv_string(const char *tocode, const char *fromcode, const char *inarray,
                                  size_t *inlen, char *outarray, size_t *outlen, int flags);

/* Calls fn once for each pair that the module directory holds, in order of
 * the module file names: 0, or -1 with errno when the directory cannot be
 * read. */
ICV_EXPORT int icv_list_pairs(void (*fn)(const char *fromcode, const char *tocode, void *arg),
                              void *arg);

/* The names a codeset goes by, matched without regard to case: for a name
 * the framework knows, a null-terminated array of its canonical name (the
 * one in module file names) followed by its aliases; NULL for any other
 * name. The array is static. */
ICV_EXPORT const char *const *icv_codeset_names(const char *name);

/* The module directory in force: ICV_MODULE_PATH when set and not empty
 * (the environment's own string, valid until the environment changes),
 * otherwise the built-in default. */
ICV_EXPORT const char *icv_module_dir(void);

/* What the last failed call of this thread went wrong with, in words; ""
 * before any failure. Valid until the thread's next framework call. A
 * message longer than 2047 bytes is cut short and ends in "...". */
ICV_EXPORT const char *icv_error_message(void);

#ifdef __cplusplus
}
#endif

#endif
