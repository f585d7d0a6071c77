// The conversions the adapter offers the C library: between
// BIG5-HKSCS:2004 and the library's internal form (UCS-4 in host byte
// order, here UCS-4LE) both ways, and from BIG5-HKSCS:2004 straight into
// UTF-8; and what a step's flags make of the characters the engine cannot
// convert.
#ifndef GCONV_DIRECTIONS_H
#define GCONV_DIRECTIONS_H

#include "generic_iconv/generic_iconv.h"

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the C library's internal form is UCS-4 in host byte order, which the adapter "
              "reads and writes as UCS-4LE");

// The codeset the adapter serves, by its canonical name in the codeset
// registry (encodings/codesets.h), whose row sizes its steps and names them
// to the C library.
constexpr const char *ADAPTER_CODESET = "BIG5-HKSCS2004";

struct direction {
    const encoding_desc *from;
    // The target for steps that replace or drop what it cannot represent.
    const encoding_desc *to;
    // The same target for steps without //TRANSLIT or //IGNORE: its writer
    // refuses the replacement of an unrepresentable character, which ends
    // the engine's call at that character (see stopping_target.h).
    const encoding_desc *to_stopping;
    const compose_item *composition; // composed on input; null for none
    size_t composition_len;
    // //TRANSLIT reaches only steps whose source is the internal form.
    bool from_internal;
    // The C library's buffer sizing: bytes one character needs or gives.
    int min_needed_from;
    int max_needed_from;
    int min_needed_to;
    int max_needed_to;
};

extern const direction big5hk_to_internal;
extern const direction internal_to_big5hk;
extern const direction big5hk_to_utf8;

// What the engine does within one call of a step with these flags.
struct call_policy {
    const encoding_desc *to;
    uint32_t engine_flags;
    // Illegal input is skipped by the adapter and counted as irreversible.
    bool skips_illegal;
};

call_policy policy_for(const direction &d, int step_flags);

#endif
