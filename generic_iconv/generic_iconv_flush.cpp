// The flush: a conversion call without input. With an output buffer it
// writes what the handle still holds, in the order it was read: the incs
// that composition kept back, then those hex restoration kept back (a
// handle holds both only when composition held its incs at the end of one
// call and hex restoration then held what the next call read), then the
// target's closing sequence. Each pending run is one unit, so a flush that
// fails part-way keeps the failing run and everything after it for a later
// flush. Then both encodings' private data is put back into its initial
// state.
#include "generic_iconv/generic_iconv_internal.h"

#include <cassert>
#include <cerrno>

namespace {

constexpr size_t FLUSH_FAILED = static_cast<size_t>(-1);

// Writes the pending incs of one buffer and empties it; false when they do
// not fit (the output and the buffer then stay as they were).
bool output_pending(generic_iconv_state *st, const inc *pending, size_t *pending_len, char **outbuf,
                    size_t *outbytesleft) {
    if (*pending_len == 0)
        return true;
    if (!output_pending_incs(st, pending, *pending_len, nullptr, 0, outbuf, outbytesleft))
        return false;
    *pending_len = 0;
    return true;
}

bool output_closing_sequence(generic_iconv_state *st, char **outbuf, size_t *outbytesleft) {
    if (st->to_enc->output_reset == nullptr)
        return true;
    const int written =
        st->to_enc->output_reset(st, reinterpret_cast<unsigned char *>(*outbuf), *outbytesleft);
    if (st->_errno == E2BIG)
        return false;
    *outbuf += written;
    *outbytesleft -= static_cast<size_t>(written);
    return true;
}

bool output_everything_held(generic_iconv_state *st, char **outbuf, size_t *outbytesleft) {
    st->_errno = 0;
    if (st->from_enc->restore_udata != nullptr)
        st->from_enc->restore_udata(st->from_enc_udata);
    return output_pending(st, st->compose_buf, &st->compose_len, outbuf, outbytesleft) &&
           output_pending(st, st->hex_buf, &st->hex_len, outbuf, outbytesleft) &&
           output_closing_sequence(st, outbuf, outbytesleft);
}

void reinitialise_encodings(generic_iconv_state *st) {
    if (st->from_enc->init_udata != nullptr)
        st->from_enc->init_udata(&st->from_enc_udata);
    if (st->to_enc->init_udata != nullptr)
        st->to_enc->init_udata(&st->to_enc_udata);
}

} // namespace

size_t generic_iconv_reset(generic_iconv_state *st, char **outbuf, size_t *outbytesleft) {
    // Composition on input is never configured between equal encodings.
    if (st->compose_len != 0)
        assert(st->from_enc != st->to_enc);
    if (outbuf != nullptr && *outbuf != nullptr &&
        !output_everything_held(st, outbuf, outbytesleft)) {
        errno = E2BIG;
        return FLUSH_FAILED;
    }
    st->_errno = 0;
    reinitialise_encodings(st);
    return 0;
}
