// The character steps every part of the engine shares: one read, one
// conversion of an inc, one run written as a unit with roll-back.
#include "generic_iconv/generic_iconv_steps.h"

#include <cassert>
#include <cerrno>
#include <cstring>

namespace {

// Reads source characters, converts their incs to target incs and writes those as output bytes.
// Conversion fills arrays that the caller supplies and reports failure by return code. Writing
// goes through output_run, which notes the output position and the target's private data before
// the first inc and puts both back when an inc does not fit. Pending incs are gathered in one
// local array with the incs that follow them, so both parts share that roll-back.
bool expands_on_output(const generic_iconv_state *st) {
    return st->compose_tab != nullptr && st->compose_dir == 1;
}

// Writes one inc; false when it does not fit.
bool output_one(generic_iconv_state *st, inc c, char **outbuf, size_t *outbytesleft) {
    auto *out = reinterpret_cast<unsigned char *>(*outbuf);
    const int written = st->to_wchar ? st->to_enc->output_wchar(st, c, out, *outbytesleft)
                                     : st->to_enc->output_char(st, c, out, *outbytesleft);
    // Zero counts as failure too, and the output position then stays where it was.
    if (written <= 0)
        return false;
    *outbuf += written;
    *outbytesleft -= static_cast<size_t>(written);
    return true;
}

// A composed key in a run stands for the target incs of the first item
// that has it; a key that no item has writes nothing.
bool output_expanded_key(generic_iconv_state *st, inc key, char **outbuf, size_t *outbytesleft) {
    for (size_t i = 0; i < st->compose_tab_len; ++i) {
        const compose_item &item = st->compose_tab[i];
        if (item.key != key)
            continue;
        inc expansion[4];
        // A count above 4 is cut to 4, the size of expansion.
        const size_t n = item.count < 4 ? static_cast<size_t>(item.count) : 4;
        memcpy(expansion, item.incs, n * sizeof(inc));
        for (size_t k = 0; k < n; ++k) {
            // A failure here may leave part of the expansion written; output_run takes it back
            // with the rest of the run.
            if (!output_one(st, expansion[k], outbuf, outbytesleft))
                return false;
        }
        return true;
    }
    return true;
}

// Rounds a byte count down to whole incs by clearing its low bits, which needs sizeof(inc) to be a
// power of two. With four-byte incs, 10 becomes 8.
size_t whole_incs(int bytes) {
    return static_cast<size_t>(bytes) & ~(sizeof(inc) - 1);
}

// Pending source incs as target incs at dst; returns how many it stored.
size_t pending_to_target_incs(generic_iconv_state *st, const inc *pending, size_t n, inc *dst) {
    if (st->from_enc == st->to_enc) {
        memcpy(dst, pending, n * sizeof(inc));
        return n;
    }
    // incs_to_incs counts bytes but the caller indexes by incs, so 12 bytes become 3.
    return incs_to_incs(st, pending, n, dst) / sizeof(inc);
}

} // namespace

int read_source_char(generic_iconv_state *st, const unsigned char *src, size_t src_len, inc *out) {
    return st->from_wchar ? st->from_enc->read_wchar(st, src, src_len, out)
                          : st->from_enc->read_char(st, src, src_len, out);
}

int convert_inc(generic_iconv_state *st, inc c, inc *dst, uint32_t *ucs4, size_t *ucs4_len) {
    *ucs4_len = 0;
    // A direct converter answers -1 for an illegal inc and 0 for one the target lacks; other
    // results mean that one inc was stored. On success ucs4_len stays 0, as no UCS-4 form is
    // computed.
    if (st->direct_conv != nullptr) {
        const int result = st->direct_conv(dst, c);
        if (result == -1)
            return INC_ILLEGAL;
        if (result == 0) {
            // The policies want the UCS-4 form; without one there is
            // nothing to transliterate.
            if (st->from_enc->inc_to_ucs4(ucs4, ucs4_len, c) <= 0)
                *ucs4_len = 0;
            return INC_NOT_REPRESENTABLE;
        }
        return sizeof(inc);
    }
    if (st->from_enc->inc_to_ucs4(ucs4, ucs4_len, c) <= 0) {
        *ucs4_len = 0;
        return INC_ILLEGAL;
    }
    // When this fails, ucs4 and ucs4_len keep the character's form, which transliteration needs.
    const int stored = st->to_enc->ucs4_to_inc(dst, ucs4, *ucs4_len);
    if (stored <= 0)
        return INC_NOT_REPRESENTABLE;
    return static_cast<int>(whole_incs(stored));
}

size_t incs_to_incs(generic_iconv_state *st, const inc *src, size_t n, inc *dst) {
    size_t total_bytes = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t ucs4[MAX_UCS4_PER_CHARACTER];
        size_t ucs4_len;
        const int ret_len = convert_inc(st, src[i], dst, ucs4, &ucs4_len);
        // The caller must pass only incs that convert: a negative failure code would be cast to
        // size_t below and corrupt both dst and the total.
        assert(ret_len > 0);
        dst += static_cast<size_t>(ret_len) / sizeof(inc);
        total_bytes += static_cast<size_t>(ret_len);
    }
    return total_bytes;
}

bool output_run(generic_iconv_state *st, const inc *incs, size_t n, char **outbuf,
                size_t *outbytesleft) {
    if (st->to_enc->save_udata != nullptr)
        st->to_enc->save_udata(st->to_enc_udata);
    char *const mark = *outbuf;
    const size_t mark_left = *outbytesleft;
    for (size_t i = 0; i < n; ++i) {
        // Without expansion on output, an inc in the composed key range goes to the writer like
        // any other.
        const bool fits = incs[i] >= COMPOSED_KEY_MIN && expands_on_output(st)
                              ? output_expanded_key(st, incs[i], outbuf, outbytesleft)
                              : output_one(st, incs[i], outbuf, outbytesleft);
        if (!fits) {
            *outbuf = mark;
            *outbytesleft = mark_left;
            if (st->to_enc->restore_udata != nullptr)
                st->to_enc->restore_udata(st->to_enc_udata);
            st->_errno = E2BIG;
            return false;
        }
    }
    return true;
}

bool output_pending_incs(generic_iconv_state *st, const inc *pending, size_t n, const inc *after,
                         size_t n_after, char **outbuf, size_t *outbytesleft) {
    // Holds 288 incs: up to 144 for the converted pending incs and up to 144 for the run after
    // them.
    inc unit[2 * RUN_CAPACITY];
    const size_t n_pending = pending_to_target_incs(st, pending, n, unit);
    // The test lets a caller pass a null after with n_after 0, since memcpy requires valid
    // pointers even for size zero.
    if (n_after != 0)
        memcpy(unit + n_pending, after, n_after * sizeof(inc));
    return output_run(st, unit, n_pending + n_after, outbuf, outbytesleft);
}
