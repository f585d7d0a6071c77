#include "python/extension/decode.h"

#include "python/extension/converters.h"
#include "python/extension/error_handlers.h"
#include "python/extension/text_builder.h"

#include <algorithm>
#include <cerrno>

const char *const CODEC_NAME = "big5-hkscs:2004";

namespace {

constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

enum class stop { done, needs_room, illegal, cut_off };

// One decoding: where it stands in the input, the str so far, and the UCS-4
// that the last engine call wrote and the str has not taken yet.
struct decoding {
    const unsigned char *data = nullptr;
    size_t size = 0;
    size_t at = 0;
    size_t waiting_units = 0;
    text_builder text;
};

stop why_it_ended(const engine_call &call) {
    switch (call.error) {
    case 0:
        return stop::done;
    case EILSEQ:
        return stop::illegal;
    default:
        return stop::cut_off;
    }
}

// One engine call: straight into a str of the UCS-4 form where it has room,
// else through the scratch buffer.
engine_call convert_once(converter_lease &lease, decoding &d, bool *needs_room) {
    size_t room_units;
    if (uint32_t *room = d.text.ucs4_room(&room_units)) {
        const engine_call call =
            lease.convert(d.data + d.at, d.size - d.at, room, room_units * sizeof(uint32_t));
        d.at += call.consumed;
        d.text.commit(call.produced / sizeof(uint32_t));
        return call;
    }
    const engine_call call =
        lease.convert(d.data + d.at, d.size - d.at, lease->scratch, sizeof lease->scratch);
    d.at += call.consumed;
    const size_t units = call.produced / sizeof(uint32_t);
    if (!d.text.try_append(lease->scratch, units)) {
        d.waiting_units = units;
        *needs_room = true;
    }
    return call;
}

// Converts until the input ends, the engine stops, or the str needs room
// for what the engine wrote; the GIL may be released.
stop convert_run(converter_lease &lease, decoding &d) {
    while (true) {
        bool needs_room = false;
        const engine_call call = convert_once(lease, d, &needs_room);
        if (needs_room)
            return stop::needs_room;
        if (call.error != E2BIG)
            return why_it_ended(call);
    }
}

stop convert_some(converter_lease &lease, decoding &d) {
    return run_releasing_gil(d.size - d.at, [&] { return convert_run(lease, d); });
}

// Room for what waits, and for the rest of the input at the rate of
// characters per byte so far; a BIG5-HKSCS byte gives at most one
// character.
bool make_room(converter_lease &lease, decoding &d) {
    const size_t rest = d.size - d.at;
    const double per_byte =
        d.at != 0 ? static_cast<double>(d.text.length() + d.waiting_units) / d.at : 1.0;
    const size_t expected =
        std::min(rest, static_cast<size_t>(static_cast<double>(rest) * per_byte * 1.125) + 64);
    const bool made = d.text.make_room(lease->scratch, d.waiting_units, expected);
    d.waiting_units = 0;
    return made;
}

// Handles the error of the bytes [at, end): false with a Python error set.
bool handle_error(decoding &d, error_policy policy, error_handler &handler, size_t end,
                  const char *reason) {
    switch (policy) {
    case error_policy::strict:
        handler.raise(d.data, d.size, d.at, end, reason);
        return false;
    case error_policy::ignore:
        d.at = end;
        return true;
    case error_policy::replace:
        d.at = end;
        return d.text.make_room(&REPLACEMENT_CHARACTER, 1, 0);
    case error_policy::handler:
        break;
    }
    handler_answer answer;
    if (!handler.call(d.data, d.size, d.at, end, reason, &answer))
        return false;
    const bool appended = d.text.append_str(answer.replacement);
    Py_DECREF(answer.replacement);
    d.at = answer.resume;
    return appended;
}

const pairing &pairing_for(error_policy policy) {
    return pairing_of(policy == error_policy::replace ? codec_pairing::big5hk_to_ucs4le_replacing
                                                      : codec_pairing::big5hk_to_ucs4le);
}

// The converter's own policy where it has Python's: it drops what "ignore"
// drops and replaces what "replace" replaces, one U+FFFD for each illegal
// sequence.
uint32_t flags_for(error_policy policy) {
    switch (policy) {
    case error_policy::ignore:
        return FLAG_ILLEGAL_DROP;
    case error_policy::replace:
        return FLAG_ILLEGAL_SUBST;
    default:
        return 0;
    }
}

} // namespace

PyObject *decode_big5hk(PyObject *source, const unsigned char *data, size_t size,
                        const char *errors, bool final) {
    const error_policy policy = policy_named(errors);
    converter_lease lease(pairing_for(policy), flags_for(policy));
    if (!lease.ok())
        return PyErr_NoMemory();
    error_handler handler(CODEC_NAME, errors, source, true);
    decoding d;
    d.data = data;
    d.size = size;
    while (true) {
        const stop why = convert_some(lease, d);
        if (why == stop::done)
            break;
        if (why == stop::needs_room) {
            if (!make_room(lease, d))
                return nullptr;
            continue;
        }
        if (why == stop::cut_off && !final)
            break;
        const bool handled =
            why == stop::illegal
                ? handle_error(d, policy, handler, d.at + lease.illegal_length(),
                               "illegal multibyte sequence")
                : handle_error(d, policy, handler, d.size, "incomplete multibyte sequence");
        if (!handled)
            return nullptr;
    }
    PyObject *text = d.text.finish();
    if (text == nullptr)
        return nullptr;
    return Py_BuildValue("(Nn)", text, static_cast<Py_ssize_t>(d.at));
}
