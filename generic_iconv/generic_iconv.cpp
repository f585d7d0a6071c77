// The conversion loop: one whole character at a time from the caller's
// input to the caller's output, through the two descriptors of the handle.
//
// Each character is all or nothing: its input bytes are consumed only after
// its whole run of target incs has been written, and a run that does not fit
// writes nothing. Errors travel between the steps in st->_errno; only the
// call's exit turns them into errno and the result -1.
#include "generic_iconv/engine_internal.h"
#include "generic_iconv/fast_path.h"

#include <cassert>
#include <cerrno>

namespace {

constexpr size_t CALL_FAILED = static_cast<size_t>(-1);

bool restores_hex(const generic_iconv_state *st) {
    return (st->conv_flags & (FLAG_ILLEGAL_FROM_HEX | FLAG_NON_ID_FROM_HEX)) != 0;
}

bool composes_on_input(const generic_iconv_state *st) {
    return st->compose_tab != nullptr && st->compose_dir == 0;
}

bool expands_on_output(const generic_iconv_state *st) {
    return st->compose_tab != nullptr && st->compose_dir == 1;
}

bool fast_path_applies(const generic_iconv_state *st) {
    return generic_iconv_fast_path != nullptr && !restores_hex(st) && st->compose_tab == nullptr &&
           st->direct_conv == nullptr && !st->from_wchar && !st->to_wchar && st->hex_src_len == 0;
}

// Writes one inc; false (with the writer's _errno) when it does not fit.
bool output_one(generic_iconv_state *st, inc c, char **outbuf, size_t *outbytesleft) {
    auto *out = reinterpret_cast<unsigned char *>(*outbuf);
    int written = st->to_wchar ? st->to_enc->output_wchar(st, c, out, *outbytesleft)
                               : st->to_enc->output_char(st, c, out, *outbytesleft);
    if (written <= 0)
        return false;
    *outbuf += written;
    *outbytesleft -= static_cast<size_t>(written);
    return true;
}

bool output_expanded_key(generic_iconv_state *st, inc key, char **outbuf, size_t *outbytesleft) {
    inc expansion[4];
    size_t n = expand_composed_key(st, key, expansion);
    for (size_t i = 0; i < n; ++i) {
        if (!output_one(st, expansion[i], outbuf, outbytesleft))
            return false;
    }
    return true;
}

enum class conversion { converted, illegal, not_representable };

// The route of one character (neither NUL nor the no-character inc) to its
// run: unchanged between equal encodings, through direct_conv when the
// pairing has one, otherwise through UCS-4.
conversion convert_character(generic_iconv_state *st, inc c, run *out, uint32_t *ucs4,
                             size_t *ucs4_len) {
    if (st->from_enc == st->to_enc) {
        out->incs[0] = c;
        out->len_bytes = sizeof(inc);
        return conversion::converted;
    }
    if (st->direct_conv != nullptr) {
        int result = st->direct_conv(out->incs, c);
        if (result == -1)
            return conversion::illegal;
        if (result == 0) {
            // The policies want the UCS-4 form; without one there is
            // nothing to transliterate.
            if (st->from_enc->inc_to_ucs4(ucs4, ucs4_len, c) <= 0)
                *ucs4_len = 0;
            return conversion::not_representable;
        }
        out->len_bytes = sizeof(inc);
        return conversion::converted;
    }
    if (st->from_enc->inc_to_ucs4(ucs4, ucs4_len, c) <= 0)
        return conversion::illegal;
    int stored = st->to_enc->ucs4_to_inc(out->incs, ucs4, *ucs4_len);
    if (stored <= 0)
        return conversion::not_representable;
    out->len_bytes = static_cast<size_t>(stored) & ~size_t{3};
    return conversion::converted;
}

// What a character's step leaves for the loop to do.
enum class step_outcome {
    write_run,        // write the run, then consume ret_len bytes
    consume_silently, // a no-character inc: consume, write nothing
    stop,             // end the call here: _errno says why (0: a NUL ends the string)
};

struct character_step {
    step_outcome outcome;
    int ret_len;
    bool consumes_rest; // an incomplete character ends the string
};

// Reads the character at src and decides its run: converted, or what the
// policies make of it.
character_step read_and_convert(generic_iconv_state *st, const unsigned char *src, size_t src_len,
                                run *out) {
    inc c = NO_CHARACTER_INC;
    int ret_len;
    if (composes_on_input(st))
        compose_match(st, src, src_len, &c, &ret_len);
    else
        ret_len = read_source_char(st, src, src_len, &c);
    out->len_bytes = 0;

    if (st->_errno != 0) {
        const int read_error = st->_errno;
        const bool policy_applies =
            read_error == EILSEQ || (read_error == EINVAL && st->via_iconvstr);
        if (!policy_applies || !apply_illegal_policy(st, src, ret_len, true, out))
            return {step_outcome::stop, ret_len, false};
        return {step_outcome::write_run, ret_len, read_error == EINVAL};
    }
    if (c == NO_CHARACTER_INC)
        return {step_outcome::consume_silently, ret_len, false};
    if (c == NUL_INC) {
        if (!st->via_iconvstr) {
            out->incs[0] = NUL_INC;
            out->len_bytes = sizeof(inc);
        } else if (!(st->conv_flags & FLAG_SKIP_NUL)) {
            return {step_outcome::stop, ret_len, false}; // as if the input ended here
        }
        return {step_outcome::write_run, ret_len, false};
    }
    uint32_t ucs4[MAX_UCS4_PER_CHARACTER];
    size_t ucs4_len = 0;
    switch (convert_character(st, c, out, ucs4, &ucs4_len)) {
    case conversion::converted:
        break;
    case conversion::illegal:
        if (!apply_illegal_policy(st, src, ret_len, false, out))
            return {step_outcome::stop, ret_len, false};
        break;
    case conversion::not_representable:
        apply_non_identical_policy(st, src, ret_len, ucs4, ucs4_len, out);
        break;
    }
    return {step_outcome::write_run, ret_len, false};
}

// The call's exit: a pending error, or input left without room, fails it.
size_t finish_call(generic_iconv_state *st, size_t inbytesleft, size_t outbytesleft) {
    if (st->_errno != 0) {
        if (st->from_enc->restore_udata != nullptr)
            st->from_enc->restore_udata(st->from_enc_udata);
        errno = st->_errno;
        return CALL_FAILED;
    }
    if (inbytesleft != 0 && outbytesleft == 0) {
        st->_errno = E2BIG;
        errno = E2BIG;
        return CALL_FAILED;
    }
    return st->nonid_total;
}

// Held hex incs that did not fit fail the call without the source's
// roll-back: the next call repeats the whole look-ahead anyway.
size_t fail_at_once(generic_iconv_state *st) {
    errno = st->_errno;
    return CALL_FAILED;
}

} // namespace

int read_source_char(generic_iconv_state *st, const unsigned char *src, size_t src_len, inc *out) {
    return st->from_wchar ? st->from_enc->read_wchar(st, src, src_len, out)
                          : st->from_enc->read_char(st, src, src_len, out);
}

void output_incs(generic_iconv_state *st, const inc *incs, size_t n, char **outbuf,
                 size_t *outbytesleft) {
    if (st->to_enc->save_udata != nullptr)
        st->to_enc->save_udata(st->to_enc_udata);
    char *const mark = *outbuf;
    const size_t mark_left = *outbytesleft;
    for (size_t i = 0; i < n; ++i) {
        bool fits = incs[i] >= COMPOSED_KEY_MIN && expands_on_output(st)
                        ? output_expanded_key(st, incs[i], outbuf, outbytesleft)
                        : output_one(st, incs[i], outbuf, outbytesleft);
        if (!fits) {
            *outbuf = mark;
            *outbytesleft = mark_left;
            if (st->to_enc->restore_udata != nullptr)
                st->to_enc->restore_udata(st->to_enc_udata);
            return;
        }
    }
}

extern "C" size_t _generic_iconv(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                                 char **outbuf, size_t *outbytesleft) {
    if (st == nullptr) {
        errno = EBADF;
        return CALL_FAILED;
    }
    if (inbuf == nullptr || *inbuf == nullptr)
        return generic_iconv_reset(st, outbuf, outbytesleft);

    st->nonid_total = 0;
    st->_errno = 0;
    errno = 0;
    const encoding_desc *from = st->from_enc;
    const bool fast = fast_path_applies(st);

    while (*inbytesleft != 0 && *outbytesleft != 0) {
        if (fast) {
            generic_iconv_fast_path(st, inbuf, inbytesleft, outbuf, outbytesleft);
            if (*inbytesleft == 0 || *outbytesleft == 0)
                break;
        }
        const auto *src = reinterpret_cast<const unsigned char *>(*inbuf);
        size_t src_len = *inbytesleft;
        size_t refuted = 0; // held hex incs this character's look-ahead refuted
        if (from->save_udata != nullptr)
            from->save_udata(st->from_enc_udata);

        if (restores_hex(st)) {
            size_t held = st->hex_len;
            hex_scan scan = scan_hex_sequence(st, src, src_len);
            if (scan.outcome == hex_lookahead::complete) {
                // There is room: the loop begins a character only with room
                // left, and nothing has been written for this one yet.
                **outbuf = static_cast<char>(toDecml(st, st->hex_buf[4], st->hex_buf[5]));
                *outbuf += 1;
                *outbytesleft -= 1;
                st->hex_restored = 1;
                *inbuf = reinterpret_cast<char *>(const_cast<unsigned char *>(scan.src));
                *inbytesleft = scan.src_len;
                st->hex_len = 0;
                continue;
            }
            if (scan.outcome == hex_lookahead::input_ended) {
                src_len = scan.src_len;
                assert(src_len == 0);
                *inbuf = reinterpret_cast<char *>(const_cast<unsigned char *>(scan.src));
                *inbytesleft = 0;
                break;
            }
            // The refuted incs stay held until they are written with the
            // character after them.
            st->hex_len = held;
            refuted = held;
            if (from->restore_udata != nullptr)
                from->restore_udata(st->from_enc_udata);
            st->_errno = 0;
        }

        run out;
        const character_step step = read_and_convert(st, src, src_len, &out);
        if (step.outcome != step_outcome::write_run) {
            // The refuted incs go alone; when they do not fit, the call
            // fails at once and the next call retries the same look-ahead.
            if (refuted != 0 && !output_held_hex_incs(st, refuted, outbuf, outbytesleft))
                return fail_at_once(st);
            if (step.outcome == step_outcome::stop)
                break;
            // Consumed bytes that stand for no character; hex_src_len stays.
            *inbuf += step.ret_len;
            *inbytesleft -= static_cast<size_t>(step.ret_len);
            continue;
        }
        output_with_held_hex_incs(st, refuted, out.incs, out.len_bytes / sizeof(inc), outbuf,
                                  outbytesleft);
        if (st->_errno != 0)
            return refuted != 0 ? fail_at_once(st) : finish_call(st, *inbytesleft, *outbytesleft);
        size_t consumed = static_cast<size_t>(step.ret_len);
        if (step.consumes_rest) {
            assert(st->via_iconvstr);
            consumed = *inbytesleft;
        }
        st->hex_src_len = 0;
        *inbuf += consumed;
        *inbytesleft -= consumed;
    }
    return finish_call(st, *inbytesleft, *outbytesleft);
}
