#include "python/extension/encode.h"

#include "python/extension/converters.h"
#include "python/extension/decode.h"
#include "python/extension/error_handlers.h"
#include "python/extension/huge_pages.h"

#include "encodings/big5hk_compositions.h"
#include "encodings/big5hk_reverse_dense_index.h"
#include "modules/UCS-4LE_to_BIG5-HKSCS2004_fast_path.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// The UCS-4 reader of the converters takes U+FEFF for a byte-order mark
// and writes nothing for it, wherever it stands. In a str it is a
// character like any other, ZERO WIDTH NO-BREAK SPACE, which BIG5-HKSCS:2004
// lacks: it goes to the error handler, as every such character does.
constexpr Py_UCS4 ZERO_WIDTH_NO_BREAK_SPACE = 0xFEFF;
// A BIG5-HKSCS character takes at most two bytes, and a letter with its
// mark takes two as well.
constexpr size_t BYTES_PER_CHARACTER_MAX = 2;
// What "replace" writes for a character without a code.
constexpr char REPLACEMENT = '?';

enum class stop { done, needs_room, unencodable };

// One encoding: where it stands in the str, and the bytes so far.
struct encoding {
    int kind;
    const void *data;
    size_t length;
    size_t at = 0;
    PyObject *bytes = nullptr;
    size_t used = 0;
    size_t capacity = 0;
    error_policy policy = error_policy::strict;
};

// How many of the n characters come before a U+FEFF. Two loops without an
// early exit, which the compiler vectorises: the rare piece with a U+FEFF
// is searched again.
template <typename unit>
size_t before_zwnbsp(const unit *chars, size_t n) {
    bool found = false;
    for (size_t i = 0; i < n; ++i)
        found |= chars[i] == ZERO_WIDTH_NO_BREAK_SPACE;
    if (!found)
        return n;
    return static_cast<size_t>(std::find(chars, chars + n, ZERO_WIDTH_NO_BREAK_SPACE) - chars);
}

// The n characters widened into the scratch, up to its size and not past a
// U+FEFF; their count in *units.
template <typename unit>
const uint32_t *widen_from(const unit *chars, size_t n, uint32_t *scratch, size_t *units) {
    n = before_zwnbsp(chars, std::min(n, SCRATCH_UNITS));
    for (size_t i = 0; i < n; ++i)
        scratch[i] = chars[i];
    *units = n;
    return scratch;
}

// The next piece of the str for the engine as UCS-4, at most `most`
// characters and up to a U+FEFF: a str of the UCS-4 form is read where it
// is, in pieces as large as the scratch buffer's conversions would be, one
// of the narrower forms through the scratch buffer.
const uint32_t *next_piece(const encoding &e, size_t most, uint32_t *scratch, size_t *units) {
    constexpr size_t IN_PLACE_UNITS = 16 * SCRATCH_UNITS;
    const size_t n = std::min(e.length - e.at, most);
    switch (e.kind) {
    case PyUnicode_1BYTE_KIND:
        return widen_from(static_cast<const Py_UCS1 *>(e.data) + e.at, n, scratch, units);
    case PyUnicode_2BYTE_KIND:
        return widen_from(static_cast<const Py_UCS2 *>(e.data) + e.at, n, scratch, units);
    default:
        const auto *chars = static_cast<const Py_UCS4 *>(e.data) + e.at;
        *units = before_zwnbsp(chars, std::min(n, IN_PLACE_UNITS));
        return chars;
    }
}

char *output_end(encoding &e) {
    return PyBytes_AS_STRING(e.bytes) + e.used;
}

template <typename unit>
using units_kernel = void (*)(const unit **, const unit *, unsigned char **, unsigned char *);

template <typename unit>
void convert_units_in_place(encoding &e, units_kernel<unit> kernel) {
    const auto *chars = static_cast<const unit *>(e.data);
    const unit *in = chars + e.at;
    auto *const bytes = reinterpret_cast<unsigned char *>(PyBytes_AS_STRING(e.bytes));
    unsigned char *out = bytes + e.used;
    kernel(&in, chars + e.length, &out, bytes + e.capacity);
    e.at = static_cast<size_t>(in - chars);
    e.used = static_cast<size_t>(out - bytes);
}

// The kernels are declared weak: null where the build has no fast paths.
bool has_kernels() {
    return ucs1_units_to_big5hk != nullptr && ucs2_units_to_big5hk != nullptr &&
           ucs4_units_to_big5hk != nullptr;
}

// Converts characters where they stand in the str, with the fast path's
// kernel of its form, as far as the kernel goes: up to a character that the
// engine must see (one without a code, a letter that may take a mark, a
// surrogate, U+FEFF), or to a full output.
void convert_in_place(encoding &e) {
    switch (e.kind) {
    case PyUnicode_1BYTE_KIND:
        convert_units_in_place<uint8_t>(e, ucs1_units_to_big5hk);
        break;
    case PyUnicode_2BYTE_KIND:
        convert_units_in_place<uint16_t>(e, ucs2_units_to_big5hk);
        break;
    default:
        convert_units_in_place<uint32_t>(e, ucs4_units_to_big5hk);
    }
}

// Whether the character at which the kernel stopped, with room for any
// character left, lacks a code: the kernel leaves such characters and Ê
// and ê, which may begin a letter-and-mark code, and nothing else.
bool kernel_left_a_character_without_code(const encoding &e) {
    return e.capacity - e.used >= BYTES_PER_CHARACTER_MAX &&
           !begins_big5hk_composition(PyUnicode_READ(e.kind, e.data, e.at));
}

bool lacks_code(Py_UCS4 c) {
    return c >= 0x80 && big5hk_reverse_dense_code(c) == 0;
}

// Drops or replaces, under "ignore" or "replace", the character without a
// code at `at` and those without one that follow it, as the converter
// would.
void drop_or_replace_run(encoding &e) {
    do {
        if (e.policy == error_policy::replace) {
            if (e.used == e.capacity)
                return;
            *output_end(e) = REPLACEMENT;
            ++e.used;
        }
        ++e.at;
    } while (e.at < e.length && lacks_code(PyUnicode_READ(e.kind, e.data, e.at)));
}

// Converts until the str ends, the converter stops at a character it
// cannot encode, or the output is full; the GIL may be released. Where the
// build has the kernels, they convert the str where it is. A character they
// leave without a code is dropped or replaced here under "ignore" and
// "replace", as the converter would, and is the error handler's otherwise;
// the engine takes a short piece at Ê and ê, and as long as it holds a
// letter waiting for its mark (whose bytes must come before those of
// anything after it).
stop convert_run(converter_lease &lease, encoding &e) {
    // Long enough that an engine call's cost spreads over many characters,
    // short enough that the kernel soon takes over again.
    constexpr size_t ENGINE_PIECE_UNITS = 256;
    const bool in_place = has_kernels();
    const size_t most = in_place ? ENGINE_PIECE_UNITS : SIZE_MAX;
    while (e.at < e.length) {
        if (in_place && lease.held_characters() == 0) {
            convert_in_place(e);
            if (e.at == e.length)
                break;
            if (kernel_left_a_character_without_code(e)) {
                if (e.policy != error_policy::ignore && e.policy != error_policy::replace)
                    return stop::unencodable;
                drop_or_replace_run(e);
                continue;
            }
        }
        size_t units;
        const uint32_t *piece = next_piece(e, most, lease->scratch, &units);
        if (units == 0)
            return stop::unencodable;
        const engine_call call =
            lease.convert(piece, units * sizeof(uint32_t), output_end(e), e.capacity - e.used);
        e.at += call.consumed / sizeof(uint32_t);
        e.used += call.produced;
        if (call.error == EILSEQ || lease.stopped_at_unrepresentable())
            return stop::unencodable;
        if (call.error == E2BIG)
            return stop::needs_room;
    }
    return stop::done;
}

stop convert_some(converter_lease &lease, encoding &e) {
    return run_releasing_gil((e.length - e.at) * sizeof(uint32_t),
                             [&] { return convert_run(lease, e); });
}

bool grow(encoding &e, size_t at_least) {
    const size_t capacity = std::max(e.used + at_least, e.capacity + e.capacity / 2);
    if (_PyBytes_Resize(&e.bytes, static_cast<Py_ssize_t>(capacity)) < 0)
        return false;
    e.capacity = capacity;
    return true;
}

bool append_bytes(encoding &e, const char *bytes, size_t n) {
    if (e.capacity - e.used < n && !grow(e, n))
        return false;
    memcpy(output_end(e), bytes, n);
    e.used += n;
    return true;
}

// Writes what the converter holds, as the end of the input or an
// unencodable character after it would.
bool flush(converter_lease &lease, encoding &e) {
    while (true) {
        const engine_call call = lease.flush(output_end(e), e.capacity - e.used);
        e.used += call.produced;
        if (call.error != E2BIG)
            return true;
        if (!grow(e, 16))
            return false;
    }
}

// A handler's str is encoded strictly, as CPython's multibyte codecs do.
bool append_encoded(encoding &e, PyObject *replacement) {
    if (PyBytes_Check(replacement))
        return append_bytes(e, PyBytes_AS_STRING(replacement),
                            static_cast<size_t>(PyBytes_GET_SIZE(replacement)));
    PyObject *encoded = encode_big5hk(replacement, "strict", true);
    if (encoded == nullptr)
        return false;
    PyObject *bytes = PyTuple_GET_ITEM(encoded, 0);
    const bool appended =
        append_bytes(e, PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
    Py_DECREF(encoded);
    return appended;
}

// Handles the character at `at`, which the converter cannot encode: false
// with a Python error set. What the converter holds (a letter that waited
// for a mark) goes out first, since that character is no mark.
bool handle_error(converter_lease &lease, encoding &e, error_policy policy,
                  error_handler &handler) {
    const char *reason = "character has no BIG5-HKSCS:2004 code";
    if (policy == error_policy::strict) {
        handler.raise(nullptr, e.length, e.at, e.at + 1, reason);
        return false;
    }
    if (!flush(lease, e))
        return false;
    switch (policy) {
    case error_policy::ignore:
        ++e.at;
        return true;
    case error_policy::replace:
        ++e.at;
        return append_bytes(e, &REPLACEMENT, 1);
    default:
        break;
    }
    handler_answer answer;
    if (!handler.call(nullptr, e.length, e.at, e.at + 1, reason, &answer))
        return false;
    const bool appended = append_encoded(e, answer.replacement);
    Py_DECREF(answer.replacement);
    e.at = answer.resume;
    return appended;
}

const pairing &pairing_for(error_policy policy) {
    return pairing_of(policy == error_policy::strict || policy == error_policy::handler
                          ? codec_pairing::ucs4le_to_big5hk_stopping
                          : codec_pairing::ucs4le_to_big5hk);
}

// The converter's own policy where it has Python's: "ignore" drops what it
// cannot encode, and "replace" writes "?" for it, which the converter does
// for a character without a code unless told otherwise.
uint32_t flags_for(error_policy policy) {
    switch (policy) {
    case error_policy::ignore:
        return FLAG_ILLEGAL_DROP | FLAG_NON_ID_DROP;
    case error_policy::replace:
        return FLAG_ILLEGAL_SUBST;
    default:
        return 0;
    }
}

} // namespace

PyObject *encode_big5hk(PyObject *text, const char *errors, bool final) {
    const error_policy policy = policy_named(errors);
    converter_lease lease(pairing_for(policy), flags_for(policy));
    if (!lease.ok())
        return PyErr_NoMemory();
    encoding e{PyUnicode_KIND(text), PyUnicode_DATA(text),
               static_cast<size_t>(PyUnicode_GET_LENGTH(text))};
    e.policy = policy;
    // One byte more, so that even an empty str's bytes are a new object
    // that may be resized.
    e.capacity = e.length * BYTES_PER_CHARACTER_MAX + 1;
    e.bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(e.capacity));
    if (e.bytes == nullptr)
        return nullptr;
    ask_for_huge_pages(PyBytes_AS_STRING(e.bytes), e.capacity);
    error_handler handler(CODEC_NAME, errors, text, false);
    bool ok = true;
    while (ok) {
        const stop why = convert_some(lease, e);
        if (why == stop::done)
            break;
        ok = why == stop::needs_room ? grow(e, 16) : handle_error(lease, e, policy, handler);
    }
    size_t consumed = e.length;
    if (ok && !final) {
        consumed -= lease.held_characters();
        lease.discard_held();
    } else if (ok) {
        ok = flush(lease, e);
    }
    if (ok && e.used != e.capacity)
        ok = _PyBytes_Resize(&e.bytes, static_cast<Py_ssize_t>(e.used)) == 0;
    if (!ok) {
        Py_XDECREF(e.bytes);
        return nullptr;
    }
    return Py_BuildValue("(Nn)", e.bytes, static_cast<Py_ssize_t>(consumed));
}
