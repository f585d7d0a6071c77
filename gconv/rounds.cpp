#include "gconv/rounds.h"

#include "gconv/call_handle.h"

#include <cerrno>

namespace {

constexpr size_t CALL_FAILED = static_cast<size_t>(-1);
// Each non-identical character of the internal form is four bytes.
constexpr size_t INTERNAL_CHARACTER_BYTES = 4;

// One engine call; returns its error, 0 when it converted all the input.
int run_engine(call_handle *h, const unsigned char **in, const unsigned char *in_end,
               unsigned char **out, unsigned char *out_end) {
    char *inp = reinterpret_cast<char *>(const_cast<unsigned char *>(*in));
    char *outp = reinterpret_cast<char *>(*out);
    size_t in_left = static_cast<size_t>(in_end - *in);
    size_t out_left = static_cast<size_t>(out_end - *out);
    const size_t result = _generic_iconv(&h->st, &inp, &in_left, &outp, &out_left);
    *in = reinterpret_cast<const unsigned char *>(inp);
    *out = reinterpret_cast<unsigned char *>(outp);
    return result == CALL_FAILED ? h->st._errno : 0;
}

// The bytes of the character the engine stopped at as illegal: the reader
// gives the length of an illegal sequence, and of a well-formed code
// without a value. 0 would be no character, which nothing then skips.
size_t illegal_length(const call_handle &h, const unsigned char *at, const unsigned char *in_end) {
    generic_iconv_state probe = h.st;
    probe._errno = 0;
    inc ignored;
    const int len =
        probe.from_enc->read_char(&probe, at, static_cast<size_t>(in_end - at), &ignored);
    return len > 0 ? static_cast<size_t>(len) : 0;
}

// The characters this engine call converted non-identically. A stopping
// target's mark is counted like any replacement, but it stopped the call
// unwritten; under that target it is the only non-identical character.
size_t irreversible_characters(const call_handle &h) {
    const size_t counted = h.st.nonid_total / INTERNAL_CHARACTER_BYTES;
    return h.stop.stopped_at_unrepresentable ? counted - 1 : counted;
}

int status_of(const call_handle &h, int error) {
    switch (error) {
    case 0:
        return __GCONV_EMPTY_INPUT;
    case E2BIG:
        return h.stop.stopped_at_unrepresentable ? __GCONV_ILLEGAL_INPUT : __GCONV_FULL_OUTPUT;
    case EINVAL:
        return __GCONV_INCOMPLETE_INPUT;
    default:
        return __GCONV_ILLEGAL_INPUT;
    }
}

// Where a round stood after the last character it wrote.
struct written_mark {
    const unsigned char *in;
    size_t irreversible;
    bool skipped;
};

// convert_round, noting in *mark where it stood after each engine call that
// wrote something. The engine writes every character it consumes, but for
// what the drop policy drops; no step that reads the caller's input has
// such characters.
int run_round(const step_record &s, int step_flags, __mbstate_t *state, const unsigned char **in,
              const unsigned char *in_end, unsigned char **out, unsigned char *out_end,
              size_t *irreversible, written_mark *mark) {
    const call_policy policy = policy_for(*s.dir, step_flags);
    call_handle h;
    open_call_handle(&h, *s.dir, policy, s.translit, *state);
    bool skipped = false;
    *mark = {*in, *irreversible, false};
    int status;
    for (;;) {
        const unsigned char *const out_before = *out;
        const int error = run_engine(&h, in, in_end, out, out_end);
        const size_t converted_irreversibly = irreversible_characters(h);
        *irreversible += converted_irreversibly;
        if ((policy.engine_flags & FLAG_NON_ID_DROP) != 0 && converted_irreversibly != 0)
            skipped = true;
        if (*out != out_before)
            *mark = {*in, *irreversible, skipped};
        status = status_of(h, error);
        if (status != __GCONV_ILLEGAL_INPUT || !policy.skips_illegal)
            break;
        const size_t len = illegal_length(h, *in, in_end);
        if (len == 0)
            break;
        *in += len;
        ++*irreversible;
        skipped = true;
    }
    save_carried(h, state);
    return skipped && status == __GCONV_EMPTY_INPUT ? __GCONV_ILLEGAL_INPUT : status;
}

// Room for the output of any one character of the steps that read the
// caller's input.
constexpr size_t ONE_CHARACTER_ROOM = 16;

} // namespace

int convert_round(const step_record &s, int step_flags, __mbstate_t *state,
                  const unsigned char **in, const unsigned char *in_end, unsigned char **out,
                  unsigned char *out_end, size_t *irreversible) {
    written_mark ignored;
    return run_round(s, step_flags, state, in, in_end, out, out_end, irreversible, &ignored);
}

int convert_round_as_two_steps(const step_record &s, int step_flags, __mbstate_t *state,
                               const unsigned char **in, const unsigned char *in_end,
                               unsigned char **out, unsigned char *out_end, size_t *irreversible) {
    written_mark mark;
    size_t round_irreversible = 0;
    const int status =
        run_round(s, step_flags, state, in, in_end, out, out_end, &round_irreversible, &mark);
    if (status != __GCONV_FULL_OUTPUT) {
        *irreversible += round_irreversible;
        return status;
    }
    // What the rest of the input holds after the last character written:
    // another character with output, or none before the input ends or
    // stops. Such a step carries nothing in its state.
    __mbstate_t rest_state = *state;
    const unsigned char *rest_in = mark.in;
    unsigned char room[ONE_CHARACTER_ROOM];
    unsigned char *room_out = room;
    size_t rest_irreversible = 0;
    written_mark ignored;
    const int rest = run_round(s, step_flags, &rest_state, &rest_in, in_end, &room_out,
                               room + sizeof(room), &rest_irreversible, &ignored);
    *irreversible += mark.irreversible;
    if (room_out != room) {
        *in = mark.in;
        return __GCONV_FULL_OUTPUT;
    }
    *in = rest_in;
    *irreversible += rest_irreversible;
    return mark.skipped && rest == __GCONV_EMPTY_INPUT ? __GCONV_ILLEGAL_INPUT : rest;
}

int flush_round(const step_record &s, int step_flags, __mbstate_t *state, unsigned char **out,
                unsigned char *out_end) {
    call_handle h;
    open_call_handle(&h, *s.dir, policy_for(*s.dir, step_flags), s.translit, *state);
    char *outp = reinterpret_cast<char *>(*out);
    size_t out_left = static_cast<size_t>(out_end - *out);
    if (_generic_iconv(&h.st, nullptr, nullptr, &outp, &out_left) == CALL_FAILED)
        return __GCONV_FULL_OUTPUT;
    *out = reinterpret_cast<unsigned char *>(outp);
    save_carried(h, state);
    return __GCONV_OK;
}
