/*
 * Implements the Python type that converts an input given in several calls. Each call puts the
 * bytes held from the last one before the new bytes, converts them into a bytes object or the
 * caller's bytearray, and holds back what was not consumed. Illegal input first stops the
 * converter, so that its offset can be recorded, and the caller's policy takes over from there.
 * Other threads may run during a conversion, so a busy mark keeps them away from the stream.
 */
#include "python/extension/stream.h"

#include "framework/codeset_names.h"
#include "python/extension/converters.h"
#include "python/extension/decode.h"
#include "python/extension/error_handlers.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace {

// Without these flags the converter stops with EILSEQ at illegal input; a stream that was given
// none of them raises an error there.
constexpr uint32_t ILLEGAL_POLICY_FLAGS =
    FLAG_ILLEGAL_DROP | FLAG_ILLEGAL_SUBST | FLAG_ILLEGAL_TO_HEX;
// Where the counting converter's output goes, to be thrown away.
constexpr size_t COUNTING_OUTPUT = 64 * 1024;

struct stream {
    const pairing *pair; // the module pair it converts by
    uint32_t flags;      // with the illegal-input policy
    uint32_t stop_flags; // the same without it
    std::unique_ptr<converter_lease> lease;
    std::string held; // input the last call left: a character cut off by its end
    unsigned long long consumed = 0;
    unsigned long long illegal = 0;
    // An offset from the start of the whole input, not of one call; -1 while the policy has taken
    // nothing.
    long long first_illegal = -1;
    bool busy = false;
};

struct converter_object {
    // Null until __init__ succeeds, since the generic allocator zero-fills the object.
    PyObject_HEAD stream *s;
};

// The illegal sequences of the bytes, for a policy that takes them without
// saying how many it took: a converter that stops at each is stepped past
// it, by the sequence's length as the pairing reads it.
unsigned long long count_illegal(const stream &s, const unsigned char *data, size_t n) {
    // A separate converter, so that counting leaves the state of the stream's own untouched.
    converter_lease counter(*s.pair, s.stop_flags);
    if (!counter.ok())
        return 0;
    std::vector<unsigned char> sink(COUNTING_OUTPUT);
    unsigned long long count = 0;
    size_t at = 0;
    while (at < n) {
        const engine_call call = counter.convert(data + at, n - at, sink.data(), sink.size());
        at += call.consumed;
        if (call.error == EILSEQ) {
            // The converter stops in front of the sequence. Stopped at offset 10 by a sequence of
            // 2 bytes, it goes on from 12 with the count one higher.
            ++count;
            at += counter.illegal_length();
        } else if (call.error != E2BIG) {
            // A full sink needs nothing, as the next round writes over it; a finished input or a
            // cut-off character ends the count.
            break;
        }
    }
    return count;
}

// Where a call's output goes: a new bytes object, or a bytearray of the
// caller's that grows as it must and is never shrunk, so that a caller who
// passes the same one each time writes into memory already there.
struct call_output {
    PyObject *object = nullptr;
    bool bytearray = false;
    size_t used = 0;
    size_t capacity = 0;
    char *end() {
        return (bytearray ? PyByteArray_AS_STRING(object) : PyBytes_AS_STRING(object)) + used;
    }
    bool resize(size_t size) {
        if (bytearray)
            return PyByteArray_Resize(object, static_cast<Py_ssize_t>(size)) == 0;
        // _PyBytes_Resize may put another object in the pointer, and sets it to null when it
        // fails, so the object must be read again afterwards. It needs the sole reference.
        return _PyBytes_Resize(&object, static_cast<Py_ssize_t>(size)) == 0;
    }
    bool grow() {
        // Doubles, but to 64 at least, since a capacity of 0 would otherwise stay 0.
        const size_t capacity_now = std::max<size_t>(capacity * 2, 64);
        if (!resize(capacity_now))
            return false;
        capacity = capacity_now;
        return true;
    }
};

// Converts from *at until the input ends, the output is full or the
// conversion stops; the error of the last call.
int convert_some(stream &s, const unsigned char *data, size_t n, size_t *at, call_output &out) {
    // The interpreter lock may be released while the lambda runs, so it creates and resizes no
    // Python object; growing the output is left to the caller.
    return run_releasing_gil(n - *at, [&] {
        const engine_call call =
            s.lease->convert(data + *at, n - *at, out.end(), out.capacity - out.used);
        *at += call.consumed;
        out.used += call.produced;
        return call.error;
    });
}

void raise_stop(const stream &s, const unsigned char *data, size_t n, size_t at, int error) {
    // The range counts from the start of this call's joined input, not of the stream. An illegal
    // sequence spans its own length; an incomplete character runs to the end of the input.
    error_handler raiser(s.pair->from, "strict", nullptr, true);
    if (error == EILSEQ)
        raiser.raise(data, n, at, at + s.lease->illegal_length(), "illegal input sequence");
    else
        raiser.raise(data, n, at, n, "incomplete character at end of input");
}

bool flush(stream &s, call_output &out) {
    while (true) {
        const engine_call call = s.lease->flush(out.end(), out.capacity - out.used);
        out.used += call.produced;
        if (call.error != E2BIG)
            return true;
        if (!out.grow())
            return false;
    }
}

// The conversion of one call's input (what the last call left, then the
// new bytes) into out. The converter stops at illegal input, so that where
// the first was is known; from there the policy takes the rest of the
// call's input, and its illegal sequences are counted apart.
bool convert_input(stream &s, const unsigned char *data, size_t n, bool final, call_output &out) {
    size_t at = 0;
    size_t policy_from = n;
    bool policy_on = false;
    // Each call starts by stopping at illegal input, even if the last one ended under the policy.
    s.lease->handle()->conv_flags = s.stop_flags;
    bool ok = true;
    while (ok) {
        const int error = convert_some(s, data, n, &at, out);
        if (error == 0)
            break;
        if (error == E2BIG) {
            ok = out.grow();
        } else if (error == EILSEQ && !policy_on && s.flags != s.stop_flags) {
            // Nothing is skipped here: the loop converts again from the same offset, now under the
            // policy's flags. The switch happens once a call at most, so a further EILSEQ goes on
            // to raise.
            policy_from = at;
            policy_on = true;
            s.lease->handle()->conv_flags = s.flags;
        } else if (error == EINVAL && !final) {
            // The bytes of the cut-off character are kept in held for the next call.
            break;
        } else {
            raise_stop(s, data, n, at, error);
            ok = false;
        }
    }
    // policy_from stays n when the policy never took over, so nothing is counted then. With 100
    // bytes consumed by earlier calls and policy_from 7, first_illegal becomes 107; this must come
    // before consumed is moved on.
    if (policy_from < at) {
        if (s.first_illegal < 0)
            s.first_illegal = static_cast<long long>(s.consumed + policy_from);
        s.illegal += count_illegal(s, data + policy_from, at - policy_from);
    }
    // Also done after an error: consumed then gives the offset of the sequence at fault, and the
    // bytes from there on are kept.
    s.consumed += at;
    s.held.assign(reinterpret_cast<const char *>(data) + at, n - at);
    return ok && (!final || flush(s, out));
}

int converter_init(PyObject *self, PyObject *args, PyObject *kwargs) {
    static const char *keywords[] = {"from_code", "to_code", "flags", nullptr};
    const char *from;
    const char *to;
    unsigned int flags;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ssI:Converter", const_cast<char **>(keywords),
                                     &from, &to, &flags))
        return -1;
    const target_name target = split_target_name(to);
    const pairing *p = target.suffixes_valid ? module_pairing(canonical_codeset(from),
                                                              canonical_codeset(target.codeset))
                                             : nullptr;
    if (p == nullptr) {
        PyErr_Format(PyExc_LookupError, "no conversion from %s to %s", from, to);
        return -1;
    }
    if ((target.flags & FLAG_NON_ID_TRANSLIT) != 0) {
        PyErr_SetString(PyExc_ValueError, "icv.Converter does not transliterate (//TRANSLIT)");
        return -1;
    }
    auto *object = reinterpret_cast<converter_object *>(self);
    // Calling __init__ again would free the stream that another thread is using.
    if (object->s != nullptr && object->s->busy) {
        PyErr_SetString(PyExc_RuntimeError, "the converter is converting in another thread");
        return -1;
    }
    // The new stream is complete before the old one is deleted, so a failed second __init__ leaves
    // the object as it was.
    auto s = std::make_unique<stream>();
    s->pair = p;
    s->flags = flags | target.flags;
    s->stop_flags = s->flags & ~ILLEGAL_POLICY_FLAGS;
    s->lease = std::make_unique<converter_lease>(*p, s->flags);
    if (!s->lease->ok()) {
        PyErr_NoMemory();
        return -1;
    }
    delete object->s;
    object->s = s.release();
    return 0;
}

void converter_dealloc(PyObject *self) {
    PyTypeObject *type = Py_TYPE(self);
    delete reinterpret_cast<converter_object *>(self)->s;
    type->tp_free(self);
    // An instance of a heap type holds a reference to its type, given up last because tp_free is
    // called through the type.
    Py_DECREF(type);
}

// The methods and getters pass through here, so that during a conversion in another thread they
// raise RuntimeError instead of touching the stream.
stream *usable_stream(PyObject *self) {
    stream *s = reinterpret_cast<converter_object *>(self)->s;
    if (s == nullptr) {
        PyErr_SetString(PyExc_ValueError, "the converter was not initialised");
        return nullptr;
    }
    if (s->busy) {
        PyErr_SetString(PyExc_RuntimeError, "the converter is converting in another thread");
        return nullptr;
    }
    return s;
}

// The call's input: what the last call left, then the new bytes.
struct call_input {
    // joined is a copy, so held can be assigned anew while data still points into it. With nothing
    // held, data points into the caller's buffer, which must stay unreleased until the call is
    // over.
    std::string joined;
    const unsigned char *data;
    size_t n;
    call_input(const stream &s, const Py_buffer &view)
        : data(static_cast<const unsigned char *>(view.buf)), n(static_cast<size_t>(view.len)) {
        if (s.held.empty())
            return;
        // What the last call left is a character at most.
        joined = s.held;
        joined.append(static_cast<const char *>(view.buf), n);
        data = reinterpret_cast<const unsigned char *>(joined.data());
        n = joined.size();
    }
};

bool convert_call(stream &s, const Py_buffer &view, bool final, call_output &out) {
    const call_input input(s, view);
    // A first guess of two output bytes for each input byte, and no limit, as the output grows on
    // E2BIG. 10 input bytes give the minimum of 64, 100 give 200.
    const size_t wanted = std::max<size_t>(input.n * 2, 64);
    if (out.capacity < wanted) {
        if (!out.resize(wanted))
            return false;
        out.capacity = wanted;
    }
    s.busy = true;
    const bool ok = convert_input(s, input.data, input.n, final, out);
    s.busy = false;
    return ok;
}

PyObject *converter_convert(PyObject *self, PyObject *args, PyObject *kwargs) {
    static const char *keywords[] = {"data", "final", nullptr};
    Py_buffer view;
    int final = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|p:convert", const_cast<char **>(keywords),
                                     &view, &final))
        return nullptr;
    stream *s = usable_stream(self);
    call_output out;
    if (s != nullptr) {
        // The same size that convert_call asks for, so that it need not resize the new object.
        out.capacity = std::max<size_t>((static_cast<size_t>(view.len) + s->held.size()) * 2, 64);
        out.object = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(out.capacity));
    }
    bool ok = out.object != nullptr && convert_call(*s, view, final != 0, out);
    PyBuffer_Release(&view);
    // Cuts off the spare capacity, so that the result has just the bytes written.
    ok = ok && out.resize(out.used);
    if (!ok) {
        Py_XDECREF(out.object);
        return nullptr;
    }
    return out.object;
}

PyObject *converter_convert_into(PyObject *self, PyObject *args, PyObject *kwargs) {
    static const char *keywords[] = {"data", "output", "final", nullptr};
    Py_buffer view;
    PyObject *output;
    int final = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*O!|p:convert_into",
                                     const_cast<char **>(keywords), &view, &PyByteArray_Type,
                                     &output, &final))
        return nullptr;
    stream *s = usable_stream(self);
    call_output out;
    // The bytearray is borrowed from the arguments, so no reference is dropped here on failure.
    out.object = output;
    out.bytearray = true;
    out.capacity = static_cast<size_t>(PyByteArray_GET_SIZE(output));
    const bool ok = s != nullptr && convert_call(*s, view, final != 0, out);
    PyBuffer_Release(&view);
    return ok ? PyLong_FromSize_t(out.used) : nullptr;
}

PyObject *converter_reset(PyObject *self, PyObject *) {
    stream *s = usable_stream(self);
    if (s == nullptr)
        return nullptr;
    // Both kinds of held state must go: what the converter keeps inside and the input bytes kept
    // here.
    s->lease->discard_held();
    s->held.clear();
    s->consumed = 0;
    s->illegal = 0;
    s->first_illegal = -1;
    Py_RETURN_NONE;
}

PyObject *converter_consumed(PyObject *self, void *) {
    stream *s = usable_stream(self);
    return s != nullptr ? PyLong_FromUnsignedLongLong(s->consumed) : nullptr;
}

PyObject *converter_illegal(PyObject *self, void *) {
    stream *s = usable_stream(self);
    return s != nullptr ? PyLong_FromUnsignedLongLong(s->illegal) : nullptr;
}

PyObject *converter_first_illegal(PyObject *self, void *) {
    stream *s = usable_stream(self);
    if (s == nullptr)
        return nullptr;
    if (s->first_illegal < 0)
        Py_RETURN_NONE;
    return PyLong_FromLongLong(s->first_illegal);
}

PyMethodDef CONVERTER_METHODS[] = {
    {"convert", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(converter_convert)),
     METH_VARARGS | METH_KEYWORDS,
     "convert(data, final=False) -> bytes\n\n"
     "Converts the next bytes of the input. A character cut off by their end\n"
     "waits for the next call; with final true it is an error, and what the\n"
     "converter holds is written out, so that it starts afresh."},
    {"convert_into",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(converter_convert_into)),
     METH_VARARGS | METH_KEYWORDS,
     "convert_into(data, output, final=False) -> int\n\n"
     "As convert, but the output goes to the start of the bytearray output,\n"
     "which grows when it is too small and is never shrunk; returns the count\n"
     "of bytes written there."},
    {"reset", converter_reset, METH_NOARGS,
     "reset()\n\nForgets what the converter holds and its counts."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef CONVERTER_GETSET[] = {
    {"consumed", converter_consumed, nullptr,
     "Input bytes converted so far; after an error, where the sequence at fault starts.", nullptr},
    {"illegal", converter_illegal, nullptr, "Illegal sequences the policy took so far.", nullptr},
    {"first_illegal", converter_first_illegal, nullptr,
     "The input offset of the first of them, or None.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot CONVERTER_SLOTS[] = {
    {Py_tp_doc, const_cast<char *>(
                    "Converter(from_code, to_code, flags)\n\n"
                    "Converts bytes through the module of the pair, under its behaviour flags,\n"
                    "in as many calls as the input takes.")},
    {Py_tp_init, reinterpret_cast<void *>(converter_init)},
    {Py_tp_new, reinterpret_cast<void *>(PyType_GenericNew)},
    {Py_tp_dealloc, reinterpret_cast<void *>(converter_dealloc)},
    {Py_tp_methods, CONVERTER_METHODS},
    {Py_tp_getset, CONVERTER_GETSET},
    {0, nullptr},
};

PyType_Spec CONVERTER_SPEC = {"icv._icv.Converter", sizeof(converter_object), 0,
                              Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, CONVERTER_SLOTS};

} // namespace

bool add_converter_type(PyObject *module) {
    PyObject *type = PyType_FromSpec(&CONVERTER_SPEC);
    if (type == nullptr)
        return false;
    // PyModule_AddObject takes over the reference on success only, so a failure must drop it here.
    if (PyModule_AddObject(module, "Converter", type) < 0) {
        Py_DECREF(type);
        return false;
    }
    return true;
}
