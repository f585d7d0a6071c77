// The generic conversion engine's records: the conversion handle, the encoding
// descriptor that every encoding fills in, and the behaviour flags and control
// requests that callers set on a handle.
//
// The engine knows no codeset. It reads source characters through one
// descriptor, maps them through UCS-4 and writes them through another. The
// layout of generic_iconv_state is part of the module's interface: code
// outside the module may read a handle's fields at their offsets, so the
// order and types of its fields never change.
#ifndef GENERIC_ICONV_GENERIC_ICONV_H
#define GENERIC_ICONV_GENERIC_ICONV_H

#include <cstddef>
#include <cstdint>

// One character in an encoding's own code space: for BIG5-HKSCS the bytes
// read as a big-endian number, for UCS-4 the code point itself.
typedef uint32_t inc;

// NUL in every encoding.
constexpr inc NUL_INC = 0;
// A reader consumed bytes that stand for no character (a UCS-4 byte-order
// mark); nothing is written for it.
constexpr inc NO_CHARACTER_INC = 0xFFFFFFFF;
// Incs from here up are composed keys when a composition table is set.
constexpr inc COMPOSED_KEY_MIN = 0xFFFF0000;

// The replacement character "?" and the two hex replacement prefixes, as
// 32-bit characters. Namespace-scope constexpr arrays have internal linkage,
// so the engine and every encoding keep read-only copies of their own.
constexpr uint32_t GENERIC_UCS4_NON_ID_CHARS[] = {'?'};
constexpr uint32_t GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX[] = {'I', 'L', '-', '-'};
constexpr uint32_t GENERIC_NON_ID_UCS4_REPLACE_PREFIX[] = {'N', 'I', '-', '-'};

// Behaviour flags, the bits of generic_iconv_state::conv_flags. The engine
// tests no other bit; other bits are stored and reported unchanged.
constexpr uint32_t FLAG_SKIP_NUL = 0x0001;         // string mode: consume NUL, write nothing
constexpr uint32_t FLAG_ILLEGAL_SUBST = 0x0002;    // illegal input -> target's non_id_chars
constexpr uint32_t FLAG_ILLEGAL_DROP = 0x0100;     // illegal input -> nothing
constexpr uint32_t FLAG_ILLEGAL_TO_HEX = 0x0200;   // illegal input -> "IL--XX" per byte
constexpr uint32_t FLAG_ILLEGAL_FROM_HEX = 0x0400; // "IL--XX" in the input -> byte XX
constexpr uint32_t FLAG_NON_ID_DROP = 0x0800;      // unrepresentable input -> nothing
constexpr uint32_t FLAG_NON_ID_TO_HEX = 0x1000;    // unrepresentable input -> "NI--XX" per byte
constexpr uint32_t FLAG_NON_ID_FROM_HEX = 0x2000;  // "NI--XX" in the input -> byte XX
constexpr uint32_t FLAG_NON_ID_TRANSLIT = 0x4000;  // unrepresentable input -> transliteration

// Control requests of _icv_iconvctl; arg points to an int.
constexpr int CTL_GET_FLAGS = 1;           // *arg = conv_flags
constexpr int CTL_GET_DROP = 2;            // *arg = either drop flag set
constexpr int CTL_GET_TRANSLIT = 3;        // *arg = FLAG_NON_ID_TRANSLIT set
constexpr int CTL_SET_FLAGS = 4;           // conv_flags = *arg, all 32 bits
constexpr int CTL_SET_DROP = 5;            // set or clear both drop flags
constexpr int CTL_SET_TRANSLIT = 6;        // set or clear FLAG_NON_ID_TRANSLIT
constexpr int CTL_GET_RESERVED_STATUS = 7; // *arg = reserved_status

// Requests beyond those, for the programs around a converter: what the
// converter knows of its last stop and its counts, so that they need not
// measure it again. Their numbers lie far from the ones above, which a host
// framework numbers from 1 up; every number between stays unsupported.
// arg points to a size_t for the counts and lengths, to an int for the
// switch. A flush resets the lengths and the count of substitutions.
//
// *arg = the bytes of the illegal sequence that the last conversion call
// stopped at (EILSEQ); 0 when it stopped at none.
constexpr int CTL_GET_ILLEGAL_LENGTH = 0x4943'0001;
// *arg = the illegal sequences replaced by the target's replacement
// characters (FLAG_ILLEGAL_SUBST) since the handle was opened or flushed.
constexpr int CTL_GET_SUBSTITUTIONS = 0x4943'0002;
// *arg = the input bytes that the last conversion call converted
// non-identically: its result when it succeeds, and what it converted so
// before it failed.
constexpr int CTL_GET_NON_ID_BYTES = 0x4943'0003;
// *arg not 0: non-identical input stops the call as illegal input does
// (EILSEQ), whatever the non-identical flags say, before the character;
// 0: it goes as they say. Kept until changed; not a bit of conv_flags.
constexpr int CTL_SET_NON_ID_STOP = 0x4943'0004;
// *arg = the bytes of the non-identical character that the last conversion
// call stopped at under CTL_SET_NON_ID_STOP; 0 when it stopped at none.
constexpr int CTL_GET_NON_ID_LENGTH = 0x4943'0005;

// One entry of a sorted mapping table; tables are strictly ascending by key.
struct code_pair {
    uint32_t key;
    uint32_t value;
};

// One entry of a composition table: the first `count` incs of `incs` stand
// for `key`. On input the incs and keys are source incs; on output the incs
// are target incs and the key is what the target's ucs4_to_inc produces.
struct compose_item {
    uint32_t incs[4];
    uint64_t count;
    uint32_t key;
};

// transliterate(out, &out_len, ucs4, ucs4_len): non-zero when `out` now holds
// out_len bytes of UCS-4 characters standing for the ucs4_len bytes at ucs4.
typedef int (*translit_function)(uint32_t *out, size_t *out_len, const uint32_t *ucs4,
                                 size_t ucs4_len);

// direct_conv(dst, src): -1 illegal, 0 not representable, otherwise one
// target inc stored at *dst.
typedef int (*direct_conv_function)(inc *dst, inc src);

struct encoding_desc;

// The conversion handle. Zero-filled at creation; see each field's comment
// for who writes it.
struct generic_iconv_state {
    int _errno;          // error of the current call: 0, EILSEQ, EINVAL or E2BIG
    uint32_t conv_flags; // FLAG_* bits
    size_t nonid_total;  // input bytes of this call converted non-identically
    int from_wchar;      // read the source with read_wchar
    int to_wchar;        // write the target with output_wchar
    int reserved_status; // reported by CTL_GET_RESERVED_STATUS
    const encoding_desc *from_enc;
    const encoding_desc *to_enc;
    int hex_restored; // 1 once hex restoration has written a byte
    translit_function translit_fn;
    direct_conv_function direct_conv; // optional inc-to-inc shortcut past UCS-4
    void *from_enc_udata;             // source encoding's private record
    void *to_enc_udata;               // target encoding's private record
    void *translit_lib;               // handle of the transliteration library
    int via_iconvstr;                 // string mode: serving one _icv_iconvstr call
    int compose_dir;                  // 0 compose on input, 1 expand on output
    const compose_item *compose_tab;
    size_t compose_tab_len;
    uint32_t compose_buf[4]; // source incs read ahead by composition matching
    size_t compose_len;
    uint32_t hex_buf[6]; // source incs of a hex sequence in progress
    size_t hex_len;
    unsigned char hex_src_bytes[24]; // bytes a hex replacement spells instead of the input's
    size_t hex_src_len;
    // What the requests beyond the specified ones report, after every field
    // that code outside the module reads.
    size_t illegal_stop_len; // CTL_GET_ILLEGAL_LENGTH
    size_t non_id_stop_len;  // CTL_GET_NON_ID_LENGTH
    size_t substitutions;    // CTL_GET_SUBSTITUTIONS
    int stops_at_non_id;     // CTL_SET_NON_ID_STOP
};

// Pins the layout that code outside the module relies on: each field or
// slot directly follows the one before it, with no more than the padding its
// alignment asks for, so a reordered, retyped or inserted member fails to
// compile.
#define GENERIC_ICONV_FOLLOWS(record, before, member)                                              \
    static_assert(offsetof(record, member) == (offsetof(record, before) + sizeof(record::before) + \
                                               alignof(decltype(record::member)) - 1) /            \
                                                  alignof(decltype(record::member)) *              \
                                                  alignof(decltype(record::member)),               \
                  #member " must directly follow " #before)

static_assert(offsetof(generic_iconv_state, _errno) == 0);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, _errno, conv_flags);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, conv_flags, nonid_total);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, nonid_total, from_wchar);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, from_wchar, to_wchar);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, to_wchar, reserved_status);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, reserved_status, from_enc);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, from_enc, to_enc);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, to_enc, hex_restored);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, hex_restored, translit_fn);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, translit_fn, direct_conv);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, direct_conv, from_enc_udata);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, from_enc_udata, to_enc_udata);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, to_enc_udata, translit_lib);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, translit_lib, via_iconvstr);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, via_iconvstr, compose_dir);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, compose_dir, compose_tab);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, compose_tab, compose_tab_len);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, compose_tab_len, compose_buf);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, compose_buf, compose_len);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, compose_len, hex_buf);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, hex_buf, hex_len);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, hex_len, hex_src_bytes);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, hex_src_bytes, hex_src_len);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, hex_src_len, illegal_stop_len);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, illegal_stop_len, non_id_stop_len);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, non_id_stop_len, substitutions);
GENERIC_ICONV_FOLLOWS(generic_iconv_state, substitutions, stops_at_non_id);
static_assert(sizeof(generic_iconv_state) ==
              (offsetof(generic_iconv_state, stops_at_non_id) + sizeof(int) + alignof(size_t) - 1) /
                  alignof(size_t) * alignof(size_t));
static_assert(sizeof(int) == 4 && sizeof(size_t) == 8, "int is 32 bits and size 64 bits");
static_assert(sizeof(generic_iconv_state::compose_buf) == 4 * sizeof(uint32_t) &&
              sizeof(generic_iconv_state::hex_buf) == 6 * sizeof(uint32_t) &&
              sizeof(generic_iconv_state::hex_src_bytes) == 24);

// What one character may produce, the bounds every encoding keeps. Nothing
// tells inc_to_ucs4 or ucs4_to_inc how large the array it fills is: the
// engine gives them arrays of these sizes.
//
// The UCS-4 form of one source inc: one value for a plain character, and
// for a composed key at most the sequence of a composition item, which
// holds four incs.
constexpr size_t MAX_UCS4_PER_CHARACTER = 4;
static_assert(MAX_UCS4_PER_CHARACTER == sizeof(compose_item::incs) / sizeof(inc));
// The target incs of one UCS-4 form. A flush writes the six incs that hex
// restoration may hold as one run, and a run holds the hex replacement of
// the 24 bytes of hex_src_bytes, six incs per byte: 144 incs, so each of the
// six may give 24.
constexpr size_t MAX_INCS_PER_CHARACTER = 24;

// An encoding, as the engine sees it: constant data and functions, shared by
// every handle. Every function slot returns an int; unless said otherwise a
// result above 0 is success. Encodings report conversion errors only by
// storing them in st->_errno, never in errno (init_udata excepted).
struct encoding_desc {
    // Replacement written for input that cannot be converted (read as target).
    const uint32_t *non_id_chars;
    size_t non_id_chars_len; // bytes, a multiple of 4
    // "NI--" and "IL--" as 32-bit characters; each must equal the encoding's
    // own inc of that character, since hex restoration compares them with
    // incs read from the input (read as source).
    const uint32_t *non_id_prefix;
    size_t non_id_prefix_len; // bytes (16)
    const uint32_t *illegal_prefix;
    size_t illegal_prefix_len; // bytes (16)

    // Mandatory: 0-15 for a hexadecimal digit inc, -1 for any other.
    int (*hex_to_int)(inc c);
    // Optional. Allocates the private record with malloc if *udata is null,
    // then puts it into its initial state (an existing record is reused).
    // On failure returns 0 or less with errno set and *udata left null.
    int (*init_udata)(void **udata);
    // Optional checkpoint and roll-back of the private record; results
    // ignored. The engine checkpoints the source before every character and
    // the target before every run, and rolls back when they fail.
    int (*save_udata)(void *udata);
    int (*restore_udata)(void *udata);
    // Mandatory. Reads one character from src (src_len > 0, st->_errno 0 on
    // entry) and returns its length in bytes. Success: _errno stays 0 and
    // *out holds the inc, or is left as the engine preset it
    // (NO_CHARACTER_INC: bytes that stand for no character). EILSEQ: the
    // result is the length of the illegal sequence (at least 1). EINVAL: the
    // input ends inside a character. On either error *out is left untouched.
    int (*read_char)(generic_iconv_state *st, const unsigned char *src, size_t src_len, inc *out);
    // Optional, as read_char; used when st->from_wchar is set.
    int (*read_wchar)(generic_iconv_state *st, const unsigned char *src, size_t src_len, inc *out);
    // Mandatory. Writes one inc into the room_bytes at out and returns the
    // bytes written; 0 or less: nothing written and _errno = E2BIG, the only
    // failure a writer reports. May change the private record before it
    // fails: the engine rolls it back.
    int (*output_char)(generic_iconv_state *st, inc c, unsigned char *out, size_t room_bytes);
    // Optional, as output_char; used when st->to_wchar is set.
    int (*output_wchar)(generic_iconv_state *st, inc c, unsigned char *out, size_t room_bytes);
    // Optional. Writes the closing sequence and returns its length; when it
    // does not fit, sets _errno = E2BIG and writes nothing.
    int (*output_reset)(generic_iconv_state *st, unsigned char *out, size_t room_bytes);
    // Mandatory. Stores the inc's UCS-4 form, at most MAX_UCS4_PER_CHARACTER
    // values, and its length in bytes; 0 or less: the inc has no UCS-4 value
    // (illegal input). Never given NO_CHARACTER_INC.
    int (*inc_to_ucs4)(uint32_t *ucs4, size_t *ucs4_len, inc c);
    // Mandatory. Converts the UCS-4 form of one character (ucs4_len bytes) as
    // a whole, storing at most MAX_INCS_PER_CHARACTER target incs, and
    // returns their bytes (rounded down to a multiple of 4 by the engine);
    // 0 or less: not representable (non-identical input). The engine also
    // calls it with a single value and a length of 4 for replacement and
    // transliterated characters.
    int (*ucs4_to_inc)(inc *dst, const uint32_t *ucs4, size_t ucs4_len);
};

static_assert(offsetof(encoding_desc, non_id_chars) == 0);
GENERIC_ICONV_FOLLOWS(encoding_desc, non_id_chars, non_id_chars_len);
GENERIC_ICONV_FOLLOWS(encoding_desc, non_id_chars_len, non_id_prefix);
GENERIC_ICONV_FOLLOWS(encoding_desc, non_id_prefix, non_id_prefix_len);
GENERIC_ICONV_FOLLOWS(encoding_desc, non_id_prefix_len, illegal_prefix);
GENERIC_ICONV_FOLLOWS(encoding_desc, illegal_prefix, illegal_prefix_len);
GENERIC_ICONV_FOLLOWS(encoding_desc, illegal_prefix_len, hex_to_int);
GENERIC_ICONV_FOLLOWS(encoding_desc, hex_to_int, init_udata);
GENERIC_ICONV_FOLLOWS(encoding_desc, init_udata, save_udata);
GENERIC_ICONV_FOLLOWS(encoding_desc, save_udata, restore_udata);
GENERIC_ICONV_FOLLOWS(encoding_desc, restore_udata, read_char);
GENERIC_ICONV_FOLLOWS(encoding_desc, read_char, read_wchar);
GENERIC_ICONV_FOLLOWS(encoding_desc, read_wchar, output_char);
GENERIC_ICONV_FOLLOWS(encoding_desc, output_char, output_wchar);
GENERIC_ICONV_FOLLOWS(encoding_desc, output_wchar, output_reset);
GENERIC_ICONV_FOLLOWS(encoding_desc, output_reset, inc_to_ucs4);
GENERIC_ICONV_FOLLOWS(encoding_desc, inc_to_ucs4, ucs4_to_inc);
static_assert(sizeof(encoding_desc) == offsetof(encoding_desc, ucs4_to_inc) + sizeof(void *));

#undef GENERIC_ICONV_FOLLOWS

#define GENERIC_ICONV_EXPORT __attribute__((visibility("default")))

extern "C" {
// Creates both encodings' private data and loads the transliteration library.
// Returns 1 when the handle is ready, 0 when an encoding failed (errno set);
// either way only _generic_iconv_close may follow a failure.
GENERIC_ICONV_EXPORT int _generic_iconv_open(generic_iconv_state *st);
// Releases what _generic_iconv_open created; the record stays the caller's.
GENERIC_ICONV_EXPORT void _generic_iconv_close(generic_iconv_state *st);
// Converts as many whole characters as fit, or flushes when inbuf or *inbuf
// is null. Returns nonid_total, or (size_t)-1 with errno set.
GENERIC_ICONV_EXPORT size_t _generic_iconv(generic_iconv_state *st, char **inbuf,
                                           size_t *inbytesleft, char **outbuf,
                                           size_t *outbytesleft);
}

// _generic_iconv_open without loading the transliteration library, for a
// handle whose flags can never hold FLAG_NON_ID_TRANSLIT; _generic_iconv_close
// releases it as any other.
int generic_iconv_open_encodings(generic_iconv_state *st);

#endif
