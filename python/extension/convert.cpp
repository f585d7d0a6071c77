/*
 * Turns a whole byte string into a new bytes object through a leased converter. The main loop
 * converts from the current position, doubles the output when the engine reports E2BIG and resumes
 * there, and raises on any other error. Once the input is used up, a flush writes what the
 * converter still holds, and only then is the object trimmed to the bytes written.
 */
#include "python/extension/convert.h"

#include "framework/codeset_names.h"
#include "python/extension/converters.h"
#include "python/extension/decode.h"
#include "python/extension/error_handlers.h"
#include "python/extension/huge_pages.h"

#include <algorithm>
#include <cerrno>
#include <string>

namespace {

// Offsets rather than pointers mark the progress, because a resize may move the bytes object.
// `used` never exceeds `capacity`, and `bytes` is an owned reference.
struct conversion {
    const unsigned char *data;
    size_t size;
    size_t at = 0;
    PyObject *bytes = nullptr;
    size_t used = 0;
    size_t capacity = 0;
};

char *output_end(conversion &c) {
    return PyBytes_AS_STRING(c.bytes) + c.used;
}

// Converts until the input ends, the output is full or the conversion
// stops; the error of the last call.
int convert_run(converter_lease &lease, conversion &c) {
    const engine_call call =
        lease.convert(c.data + c.at, c.size - c.at, output_end(c), c.capacity - c.used);
    // Progress is recorded even when the call fails: a retry continues from here, and an error is
    // reported at this position.
    c.at += call.consumed;
    c.used += call.produced;
    return call.error;
}

int convert_some(converter_lease &lease, conversion &c) {
    // Growing the output and raising errors need the GIL, so both stay outside this lambda.
    return run_releasing_gil(c.size - c.at, [&] { return convert_run(lease, c); });
}

bool grow(conversion &c) {
    const size_t capacity = std::max<size_t>(c.capacity * 2, 64);
    if (_PyBytes_Resize(&c.bytes, static_cast<Py_ssize_t>(capacity)) < 0)
        return false;
    c.capacity = capacity;
    return true;
}

bool flush(converter_lease &lease, conversion &c) {
    while (true) {
        const engine_call call = lease.flush(output_end(c), c.capacity - c.used);
        c.used += call.produced;
        if (call.error != E2BIG)
            return true;
        if (!grow(c))
            return false;
    }
}

void raise_stop(PyObject *source, const conversion &c, const pairing &p, int error,
                const converter_lease &lease) {
    // With 10 bytes of input and a stop at 4, an illegal sequence of length 2 is reported as 4 to
    // 6, an incomplete character as 4 to 10.
    error_handler raiser(p.from, "strict", source, true);
    if (error == EILSEQ)
        raiser.raise(c.data, c.size, c.at, c.at + lease.illegal_length(), "illegal input sequence");
    else
        raiser.raise(c.data, c.size, c.at, c.size, "incomplete character at end of input");
}

} // namespace

PyObject *convert_bytes(PyObject *source, const unsigned char *data, size_t size, const char *from,
                        const char *to, uint32_t flags) {
    const target_name target = split_target_name(to);
    // A malformed suffix ends in the same LookupError as an unknown pair.
    const pairing *p = target.suffixes_valid ? module_pairing(canonical_codeset(from),
                                                              canonical_codeset(target.codeset))
                                             : nullptr;
    if (p == nullptr) {
        PyErr_Format(PyExc_LookupError, "no conversion from %s to %s", from, to);
        return nullptr;
    }
    // The framework transliterates from the locale, around the module;
    // this conversion runs the module's own part alone.
    if ((target.flags & FLAG_NON_ID_TRANSLIT) != 0) {
        PyErr_SetString(PyExc_ValueError, "icv.convert does not transliterate (//TRANSLIT)");
        return nullptr;
    }
    converter_lease lease(*p, flags | target.flags);
    if (!lease.ok())
        return PyErr_NoMemory();
    conversion c{data, size};
    // 10 input bytes get 64, 100 get 200; never zero, so the object is a fresh one that may be
    // resized.
    c.capacity = std::max<size_t>(size * 2, 64);
    c.bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(c.capacity));
    if (c.bytes == nullptr)
        return nullptr;
    ask_for_huge_pages(PyBytes_AS_STRING(c.bytes), c.capacity);
    bool ok = true;
    while (ok) {
        const int error = convert_some(lease, c);
        if (error == 0)
            break;
        if (error == E2BIG) {
            ok = grow(c);
            continue;
        }
        raise_stop(source, c, *p, error, lease);
        ok = false;
    }
    ok = ok && flush(lease, c) && _PyBytes_Resize(&c.bytes, static_cast<Py_ssize_t>(c.used)) == 0;
    if (!ok) {
        // A failed resize has already released the object and set the pointer to null, hence the X
        // form.
        Py_XDECREF(c.bytes);
        return nullptr;
    }
    return c.bytes;
}
