// The flush: a conversion call without input. With an output buffer it
// writes what the handle still holds, in a fixed order: the incs that hex
// restoration kept back, those composition kept back, the target's closing
// sequence. Each pending run is one unit, so a flush that fails part-way
// keeps the failing run and everything after it for a later flush. Then
// both encodings' private data is put back into its initial state.
#include "generic_iconv/engine_internal.h"

#include <cassert>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t FLUSH_FAILED = static_cast<size_t>(-1);

// Writes n pending source incs as ordinary characters; false when they do
// not fit (the output and the pending buffer then stay as they were).
bool output_pending(generic_iconv_state *st, const inc *pending, size_t n, char **outbuf,
                    size_t *outbytesleft) {
    inc converted[RUN_CAPACITY];
    output_incs(st, converted, pending_to_target_incs(st, pending, n, converted), outbuf,
                outbytesleft);
    return st->_errno != E2BIG;
}

void reinitialise_encodings(generic_iconv_state *st) {
    if (st->from_enc->init_udata != nullptr)
        st->from_enc->init_udata(&st->from_enc_udata);
    if (st->to_enc->init_udata != nullptr)
        st->to_enc->init_udata(&st->to_enc_udata);
}

} // namespace

size_t incs_to_incs(generic_iconv_state *st, const inc *src, size_t n, inc *dst) {
    size_t total_bytes = 0;
    for (size_t i = 0; i < n; ++i) {
        size_t stored_bytes;
        if (st->direct_conv != nullptr) {
            int ret_len = st->direct_conv(dst, src[i]);
            assert(ret_len > 0);
            stored_bytes = sizeof(inc);
        } else {
            uint32_t ucs4[MAX_UCS4_PER_CHARACTER];
            size_t ucs4_len;
            int ret_len = st->from_enc->inc_to_ucs4(ucs4, &ucs4_len, src[i]);
            assert(ret_len > 0);
            ret_len = st->to_enc->ucs4_to_inc(dst, ucs4, ucs4_len);
            assert(ret_len > 0);
            stored_bytes = static_cast<size_t>(ret_len) & ~size_t{3};
        }
        dst += stored_bytes / sizeof(inc);
        total_bytes += stored_bytes;
    }
    return total_bytes;
}

size_t pending_to_target_incs(generic_iconv_state *st, const inc *pending, size_t n, inc *dst) {
    if (st->from_enc == st->to_enc) {
        memcpy(dst, pending, n * sizeof(inc));
        return n;
    }
    return incs_to_incs(st, pending, n, dst) / sizeof(inc);
}

size_t generic_iconv_reset(generic_iconv_state *st, char **outbuf, size_t *outbytesleft) {
    if (outbuf != nullptr && *outbuf != nullptr) {
        st->_errno = 0;
        if (st->from_enc->restore_udata != nullptr)
            st->from_enc->restore_udata(st->from_enc_udata);
        if (st->hex_len != 0) {
            if (!output_pending(st, st->hex_buf, st->hex_len, outbuf, outbytesleft)) {
                errno = E2BIG;
                return FLUSH_FAILED;
            }
            st->hex_len = 0;
        }
        if (st->compose_len != 0) {
            assert(st->from_enc != st->to_enc);
            if (!output_pending(st, st->compose_buf, st->compose_len, outbuf, outbytesleft)) {
                errno = E2BIG;
                return FLUSH_FAILED;
            }
            st->compose_len = 0;
        }
        if (st->to_enc->output_reset != nullptr) {
            int written = st->to_enc->output_reset(st, reinterpret_cast<unsigned char *>(*outbuf),
                                                   *outbytesleft);
            if (st->_errno == E2BIG) {
                errno = E2BIG;
                return FLUSH_FAILED;
            }
            *outbuf += written;
            *outbytesleft -= static_cast<size_t>(written);
        }
    }
    st->_errno = 0;
    reinitialise_encodings(st);
    return 0;
}
