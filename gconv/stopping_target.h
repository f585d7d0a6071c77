// A target descriptor whose writer stops the engine at a character it
// cannot represent.
//
// The engine never stops at such a character: it counts it and writes the
// target's replacement characters instead. A stopping target gives as its
// replacement a mark that no character of the target's own becomes, and
// its writer refuses to write the mark: the engine then ends the call with
// E2BIG at that character, its input not consumed, as it ends any call at
// a character that does not fit. The writer notes in its private record
// that the mark, not a full output, stopped the call.
#ifndef GCONV_STOPPING_TARGET_H
#define GCONV_STOPPING_TARGET_H

#include "generic_iconv/generic_iconv.h"

// The stopping target's private record, at generic_iconv_state::to_enc_udata.
struct stop_record {
    bool stopped_at_unrepresentable;
};

// BIG5-HKSCS:2004 as big5hk_desc writes it, stopping at what it cannot
// represent.
extern const encoding_desc big5hk_stopping_desc;

#endif
