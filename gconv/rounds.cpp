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

} // namespace

int convert_round(const step_record &s, int step_flags, __mbstate_t *state,
                  const unsigned char **in, const unsigned char *in_end, unsigned char **out,
                  unsigned char *out_end, size_t *irreversible) {
    const call_policy policy = policy_for(*s.dir, step_flags);
    call_handle h;
    open_call_handle(&h, *s.dir, policy, s.translit, *state);
    bool skipped = false;
    int status;
    for (;;) {
        const int error = run_engine(&h, in, in_end, out, out_end);
        const size_t converted_irreversibly = irreversible_characters(h);
        *irreversible += converted_irreversibly;
        if ((policy.engine_flags & FLAG_NON_ID_DROP) != 0 && converted_irreversibly != 0)
            skipped = true;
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
