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

/* Requests about the converter's stops and counts, which the modules on the
 * generic engine answer (others fail with ENOTSUP); numbered far from the
 * ones above, and every number between them is unsupported. arg points to a
 * size_t, for ICV_CTL_SET_NON_ID_STOP to an int. A flush (icv_conv without
 * input) resets the lengths and the count of substitutions.
 *
 * The bytes of the illegal sequence that the last icv_conv stopped at with
 * EILSEQ; 0 when it stopped at none. */
#define ICV_CTL_GET_ILLEGAL_LENGTH 0x49430001
/* The illegal sequences that ICV_FLAG_ILLEGAL_SUBST replaced by the
 * replacement character since the converter was opened or flushed. */
#define ICV_CTL_GET_SUBSTITUTIONS 0x49430002
/* The input bytes that the last icv_conv converted non-identically: its
 * result when it succeeded, and what it converted so before it failed. */
#define ICV_CTL_GET_NON_ID_BYTES 0x49430003
/* *arg not 0: a character that the target lacks stops icv_conv before it
 * with EILSEQ, as illegal input does, whatever the flags say of such
 * characters; 0: they go as the flags say. Kept until changed. */
#define ICV_CTL_SET_NON_ID_STOP 0x49430004
/* The bytes of the character that the target lacks that the last icv_conv
 * stopped at under ICV_CTL_SET_NON_ID_STOP; 0 when it stopped at none. */
#define ICV_CTL_GET_NON_ID_LENGTH 0x49430005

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

/* Reads or changes the converter's behaviour flags, or reads what the
 * converter reports (ICV_CTL_*): 0, or -1 with errno EBADF, EINVAL (null
 * arg) or ENOTSUP (unknown request). */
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

/* What a codeset's reader makes of a byte-order mark (icv_codeset). */
#define ICV_MARK_NONE 0             /* U+FEFF is a character wherever it stands */
#define ICV_MARK_SKIPPED_AT_START 1 /* one at the start stands for no character */
#define ICV_MARK_SKIPPED_ANYWHERE 2 /* every one stands for no character */
#define ICV_MARK_SETS_ORDER 3       /* one at the start is skipped and sets the byte order */

/* Where the input of a codeset may be cut so that the pieces, each
 * converted from a fresh start, read as the whole does: at a multiple of
 * unit_bytes from the start, and */
#define ICV_CUT_NONE 0               /* nowhere */
#define ICV_CUT_AFTER_LONE_BYTE 1    /* right after a byte of lone_bytes */
#define ICV_CUT_ANY_UNIT 2           /* anywhere */
#define ICV_CUT_OUTSIDE_SURROGATES 3 /* not between a high and a low surrogate */

/* What the framework knows of a codeset (icv_codeset_info). The strings and
 * arrays are static; a byte string without bytes is NULL. */
typedef struct icv_codeset {
    const char *name;           /* canonical, as module file names give it */
    const char *const *aliases; /* the other names, then NULL */
    size_t unit_bytes;          /* every character is a whole number of these */
    size_t max_character_bytes;
    int is_unicode;   /* 1 for a form of Unicode */
    int big_endian;   /* 1: a unit's bytes are read most significant first by default */
    int mark_read;    /* ICV_MARK_* */
    int mark_written; /* 1: a byte-order mark is written at the start of the output */
    const char *mark; /* U+FEFF in the default order */
    size_t mark_bytes;
    const char *replacement; /* U+FFFD, as written after any mark; NULL when it has none */
    size_t replacement_bytes;
    /* For ICV_MARK_SETS_ORDER and mark_written: the codesets that read on
     * as this one does past the start after a little-endian or a big-endian
     * mark (or none), and that write on as it does past its mark; NULL where
     * no codeset does. */
    const char *read_on_as_little;
    const char *read_on_as_big;
    const char *written_on_as;
    int cut_rule; /* ICV_CUT_* */
    /* Bit b % 8 of byte b / 8 is set when the byte b is always a character
     * of its own, which only starts a character (ICV_CUT_AFTER_LONE_BYTE). */
    unsigned char lone_bytes[32];
    /* 1: converting Unicode into it, a letter waits for a combining mark
     * that may follow, so that a piece must not end after one. */
    int composes_marks;
} icv_codeset;

/* Fills *info for a codeset name or alias, matched without regard to case:
 * 0, or -1 with errno EINVAL for a name the framework does not know (or a
 * null argument). */
ICV_EXPORT int icv_codeset_info(const char *name, icv_codeset *info);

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
