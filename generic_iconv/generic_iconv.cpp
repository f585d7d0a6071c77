// The conversion loop: one whole character at a time from the caller's
// input to the caller's output, through the two descriptors of the handle.
//
// Each character is all or nothing: its input bytes are consumed only after
// its whole run of target incs has been written, and a run that does not fit
// writes nothing. Errors travel between the steps in st->_errno; only the
// call's exit turns them into errno and the result -1.
#include "generic_iconv/fast_path.h"
#include "generic_iconv/fast_path_request.h"
#include "generic_iconv/generic_iconv_internal.h"
#include "generic_iconv/hex_prefix_search.h"

#include <cassert>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t CALL_FAILED = static_cast<size_t>(-1);

bool restores_hex(const generic_iconv_state *st) {
    return (st->conv_flags & (FLAG_ILLEGAL_FROM_HEX | FLAG_NON_ID_FROM_HEX)) != 0;
}

bool composes_on_input(const generic_iconv_state *st) {
    return st->compose_tab != nullptr && st->compose_dir == 0;
}

bool needs_plain_route(const generic_iconv_state *st) {
    return st->compose_len != 0 || st->direct_conv != nullptr || st->from_wchar || st->to_wchar ||
           st->hex_src_len != 0;
}

// Read when the module is loaded.
const bool fast_paths_turned_off = requested_fast_path_kernel() == fast_path_kernel_request::plain;

// The pairing's fast path for exactly this handle's pair of descriptors and
// composition table, when nothing in the handle asks for the plain route's
// per-character work, and hex restoration, if on, can tell where the fast
// path must stop.
const fast_path *fast_path_for(const generic_iconv_state *st) {
    if (generic_iconv_fast_paths == nullptr || fast_paths_turned_off || needs_plain_route(st))
        return nullptr;
    for (const fast_path *p = generic_iconv_fast_paths; p->from != nullptr; ++p) {
        if (p->from != st->from_enc || p->to != st->to_enc || p->composition != st->compose_tab)
            continue;
        if (p->convert == nullptr ||
            (restores_hex(st) && !hex_prefix_search::can_search(st, p->ascii_unit_bytes)))
            return nullptr;
        return p;
    }
    return nullptr;
}

// What a character's step leaves for the loop to do.
enum class step_outcome {
    write_run,        // write the run, then consume ret_len bytes
    consume_silently, // a no-character inc: consume, write nothing
    stop,             // end the call here: _errno says why (0: a NUL ends the string)
};

struct character_step {
    step_outcome outcome;
    inc c;              // the character read, or NO_CHARACTER_INC
    int ret_len;        // its input bytes
    bool consumes_rest; // an incomplete character ends the string
    bool substitutes;   // the run is the replacement of illegal input
    bool non_identical; // the run stands for a character the target lacks
    compose_step composed;
};

// Reads the character at src, by composition matching when the handle
// composes on input.
void read_character(generic_iconv_state *st, const unsigned char *src, size_t src_len,
                    character_step *step) {
    if (composes_on_input(st)) {
        compose_match(st, src, src_len, &step->composed);
        step->c = step->composed.result;
        step->ret_len = step->composed.ret_len;
        return;
    }
    step->c = NO_CHARACTER_INC;
    step->ret_len = read_source_char(st, src, src_len, &step->c);
}

// The call ends at the character; an illegal sequence it stops at is
// remembered for CTL_GET_ILLEGAL_LENGTH.
void stop_at_illegal(generic_iconv_state *st, character_step *step) {
    step->outcome = step_outcome::stop;
    if (st->_errno == EILSEQ)
        st->illegal_stop_len = static_cast<size_t>(step->ret_len);
}

// The run of a character that was read: converted, or what the policies
// make of it.
character_step convert_character(generic_iconv_state *st, const unsigned char *src, size_t src_len,
                                 run *out) {
    character_step step{step_outcome::write_run, NO_CHARACTER_INC, 0, false, false, false, {}};
    read_character(st, src, src_len, &step);
    out->len_bytes = 0;

    if (st->_errno != 0) {
        const int read_error = st->_errno;
        const bool policy_applies =
            read_error == EILSEQ || (read_error == EINVAL && st->via_iconvstr);
        if (!policy_applies || !apply_illegal_policy(st, src, step.ret_len, true, out))
            stop_at_illegal(st, &step);
        else
            step.substitutes = illegal_policy_substitutes(st->conv_flags);
        step.consumes_rest = read_error == EINVAL;
        return step;
    }
    if (step.c == NO_CHARACTER_INC) {
        step.outcome = step_outcome::consume_silently;
        return step;
    }
    if (step.c == NUL_INC) {
        if (!st->via_iconvstr) {
            out->incs[0] = NUL_INC;
            out->len_bytes = sizeof(inc);
        } else if (!(st->conv_flags & FLAG_SKIP_NUL)) {
            step.outcome = step_outcome::stop; // as if the input ended here
        }
        return step;
    }
    if (st->from_enc == st->to_enc) {
        out->incs[0] = step.c;
        out->len_bytes = sizeof(inc);
        return step;
    }
    uint32_t ucs4[MAX_UCS4_PER_CHARACTER];
    size_t ucs4_len;
    const int converted = convert_inc(st, step.c, out->incs, ucs4, &ucs4_len);
    if (converted == INC_ILLEGAL) {
        if (!apply_illegal_policy(st, src, step.ret_len, false, out))
            stop_at_illegal(st, &step);
        else
            step.substitutes = illegal_policy_substitutes(st->conv_flags);
    } else if (converted == INC_NOT_REPRESENTABLE) {
        if (!apply_non_identical_policy(st, src, step.ret_len, ucs4, ucs4_len, out))
            step.outcome = step_outcome::stop;
        else
            step.non_identical = true;
    } else {
        out->len_bytes = static_cast<size_t>(converted);
    }
    return step;
}

// What composition matching carries into the next step, once the step's
// result has gone out.
void commit_composition(generic_iconv_state *st, const character_step &step) {
    if (!composes_on_input(st) || step.outcome == step_outcome::stop)
        return;
    st->compose_len = step.composed.carried_len;
    memcpy(st->compose_buf, step.composed.carried, st->compose_len * sizeof(inc));
}

void consume(char **inbuf, size_t *inbytesleft, size_t bytes) {
    *inbuf += bytes;
    *inbytesleft -= bytes;
}

// Converts the character at *inbuf and writes it. False when the call ends
// here: _errno says why (0 for a NUL that ends the string).
bool convert_and_write(generic_iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                       size_t *outbytesleft) {
    run out;
    const character_step step =
        convert_character(st, reinterpret_cast<const unsigned char *>(*inbuf), *inbytesleft, &out);
    switch (step.outcome) {
    case step_outcome::stop:
        return false;
    case step_outcome::consume_silently:
        commit_composition(st, step);
        consume(inbuf, inbytesleft, static_cast<size_t>(step.ret_len));
        return true;
    case step_outcome::write_run:
        break;
    }
    if (!output_run(st, out.incs, out.len_bytes / sizeof(inc), outbuf, outbytesleft)) {
        // The character is read again by the next call, and counted then.
        if (step.non_identical)
            st->nonid_total -= static_cast<size_t>(step.ret_len);
        return false;
    }
    if (step.substitutes)
        ++st->substitutions;
    commit_composition(st, step);
    if (step.consumes_rest)
        assert(st->via_iconvstr);
    consume(inbuf, inbytesleft,
            step.consumes_rest ? *inbytesleft : static_cast<size_t>(step.ret_len));
    st->hex_src_len = 0;
    return true;
}

// The first held hex inc, which a refuted look-ahead gave up, written as an
// ordinary character; its bytes were consumed by the call that read it.
bool write_first_held(generic_iconv_state *st, char **outbuf, size_t *outbytesleft) {
    if (!output_pending_incs(st, st->hex_buf, 1, nullptr, 0, outbuf, outbytesleft))
        return false;
    st->hex_len -= 1;
    memmove(st->hex_buf, st->hex_buf + 1, st->hex_len * sizeof(inc));
    return true;
}

// One character: a hex sequence restored, a held hex inc given up, or an
// ordinary character. While composition carries incs from an earlier call,
// they are settled before a look-ahead starts, so that a restored byte never
// overtakes them.
bool convert_one_character(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                           char **outbuf, size_t *outbytesleft) {
    if (st->from_enc->save_udata != nullptr)
        st->from_enc->save_udata(st->from_enc_udata);
    if (restores_hex(st) && st->compose_len == 0) {
        switch (restore_hex_sequence(st, inbuf, inbytesleft, outbuf, outbytesleft)) {
        case hex_outcome::restored:
            return true;
        case hex_outcome::input_ended: {
            const size_t src_len = *inbytesleft;
            assert(src_len == 0);
            return true;
        }
        case hex_outcome::cut_off:
            return false;
        case hex_outcome::refuted:
            if (st->hex_len != 0)
                return write_first_held(st, outbuf, outbytesleft);
            break;
        }
    }
    return convert_and_write(st, inbuf, inbytesleft, outbuf, outbytesleft);
}

// The encodings' private records after a bulk run, as the plain route would
// have left them. The plain route checkpoints the source before each
// character and the target before each run, and an ordinary character
// after the first changes neither record: so the first character of the
// run is converted again the plain way (the bytes it writes are those
// already there), and where the run holds more, both records are
// checkpointed as they stand, as before its last character.
void settle_records_after_bulk_run(generic_iconv_state *st, char *in, size_t in_bytes, char *out,
                                   size_t out_bytes) {
    if (st->from_enc->save_udata != nullptr)
        st->from_enc->save_udata(st->from_enc_udata);
    size_t in_left = in_bytes;
    size_t out_left = out_bytes;
    const bool converted = convert_and_write(st, &in, &in_left, &out, &out_left);
    assert(converted && st->_errno == 0);
    if (in_left == 0)
        return;
    if (st->from_enc->save_udata != nullptr)
        st->from_enc->save_udata(st->from_enc_udata);
    if (st->to_enc->save_udata != nullptr)
        st->to_enc->save_udata(st->to_enc_udata);
}

// The seam: a call's bulk runs, and the records settled after the first
// that converts anything. Once settled, the records stay so for the rest of
// the call: no character after the first since a reset changes them, so
// the plain route's own steps leave them (and their checkpoints) as they
// are, and the later runs of the call have nothing to settle.
class bulk_runs {
  public:
    explicit bulk_runs(fast_path_function fast) : fast_(fast) {}

    void run(generic_iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
             size_t *outbytesleft) {
        char *const in = *inbuf;
        char *const out = *outbuf;
        const size_t in_before = *inbytesleft;
        const size_t out_before = *outbytesleft;
        fast_(st, inbuf, inbytesleft, outbuf, outbytesleft);
        if (records_settled_ || *inbytesleft == in_before)
            return;
        settle_records_after_bulk_run(st, in, in_before - *inbytesleft, out,
                                      out_before - *outbytesleft);
        records_settled_ = true;
    }

  private:
    fast_path_function fast_;
    bool records_settled_ = false;
};

// The characters of a call: the fast path, when there is one, at the start
// of every character step, then one character the plain way.
void convert_characters(generic_iconv_state *st, fast_path_function fast, char **inbuf,
                        size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
    bulk_runs runs(fast);
    while (*inbytesleft != 0 && *outbytesleft != 0) {
        if (fast != nullptr) {
            runs.run(st, inbuf, inbytesleft, outbuf, outbytesleft);
            if (*inbytesleft == 0 || *outbytesleft == 0)
                break;
        }
        if (!convert_one_character(st, inbuf, inbytesleft, outbuf, outbytesleft))
            break;
    }
}

// The characters of a call under hex restoration. A look-ahead that starts
// where no sequence may begin finds none, and the character there is then
// converted as ordinary: so while no incs are held, the fast path converts
// what comes before the next place where a sequence may begin, as the plain
// route would.
void convert_restoring_hex(generic_iconv_state *st, const fast_path &fast, char **inbuf,
                           size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
    hex_prefix_search search(st, fast.ascii_unit_bytes, *inbuf, *inbytesleft);
    bulk_runs runs(fast.convert);
    while (*inbytesleft != 0 && *outbytesleft != 0) {
        if (st->hex_len == 0) {
            const hex_prefix_search::free_input free = search.before_next(*inbuf, *outbytesleft);
            if (free.bytes != 0) {
                size_t free_left = free.bytes;
                runs.run(st, inbuf, &free_left, outbuf, outbytesleft);
                *inbytesleft -= free.bytes - free_left;
                if (*inbytesleft == 0 || *outbytesleft == 0)
                    break;
                if (free_left == 0 && !free.ends_at_place)
                    continue;
            }
        }
        if (!convert_one_character(st, inbuf, inbytesleft, outbuf, outbytesleft))
            break;
    }
}

// The call's exit: a pending error, or input left without room, fails it.
size_t finish_call(generic_iconv_state *st, size_t inbytesleft, size_t outbytesleft) {
    if (st->_errno != 0) {
        // The character that failed is read again by the next call.
        if (st->from_enc->restore_udata != nullptr)
            st->from_enc->restore_udata(st->from_enc_udata);
        errno = st->_errno;
        return CALL_FAILED;
    }
    if (inbytesleft != 0 && outbytesleft == 0) {
        // No character was begun: the source stays where the last one left
        // it, past its checkpoint.
        st->_errno = E2BIG;
        errno = E2BIG;
        return CALL_FAILED;
    }
    return st->nonid_total;
}

} // namespace

extern "C" size_t _generic_iconv(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                                 char **outbuf, size_t *outbytesleft) {
    if (st == nullptr) {
        errno = EBADF;
        return CALL_FAILED;
    }
    st->illegal_stop_len = 0;
    st->non_id_stop_len = 0;
    if (inbuf == nullptr || *inbuf == nullptr) {
        st->substitutions = 0;
        return generic_iconv_reset(st, outbuf, outbytesleft);
    }

    st->nonid_total = 0;
    st->_errno = 0;
    errno = 0;
    const fast_path *fast = fast_path_for(st);
    if (fast != nullptr && restores_hex(st))
        convert_restoring_hex(st, *fast, inbuf, inbytesleft, outbuf, outbytesleft);
    else
        convert_characters(st, fast != nullptr ? fast->convert : nullptr, inbuf, inbytesleft,
                           outbuf, outbytesleft);
    return finish_call(st, *inbytesleft, *outbytesleft);
}
