// icv._icv: the conversions of the Python package, on the engine, encodings
// and fast paths that the modules are built from.
#include "framework/codeset_names.h"
#include "generic_iconv/generic_iconv.h"
#include "python/extension/convert.h"
#include "python/extension/decode.h"
#include "python/extension/encode.h"
#include "python/extension/pairings.h"
#include "python/extension/stream.h"
#include "tools/split_rules.h"

#include <Python.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

// Positional arguments and keywords of a METH_FASTCALL | METH_KEYWORDS
// function, matched to its parameter names: false with TypeError set.
bool bind_arguments(const char *function, PyObject *const *args, Py_ssize_t nargs,
                    PyObject *kwnames, const char *const *names, Py_ssize_t required,
                    Py_ssize_t count, PyObject **bound) {
    if (nargs > count) {
        PyErr_Format(PyExc_TypeError, "%s() takes at most %zd arguments (%zd given)", function,
                     count, nargs);
        return false;
    }
    // Every parameter gets an entry, null where no positional argument came, so that absent and
    // repeated ones can be told apart below.
    for (Py_ssize_t i = 0; i < count; ++i)
        bound[i] = i < nargs ? args[i] : nullptr;
    const Py_ssize_t keywords = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        const char *keyword = PyUnicode_AsUTF8(PyTuple_GET_ITEM(kwnames, k));
        if (keyword == nullptr)
            return false;
        Py_ssize_t i = 0;
        while (i < count && std::string_view(keyword) != names[i])
            ++i;
        // i equal to count means that no parameter has this name; a filled entry means that its
        // value already came by position or by an earlier keyword.
        if (i == count || bound[i] != nullptr) {
            PyErr_Format(PyExc_TypeError,
                         i == count ? "%s() got an unexpected keyword argument '%s'"
                                    : "%s() got multiple values for argument '%s'",
                         function, keyword);
            return false;
        }
        // Keyword values follow the positional ones in args. For decode(b, final=False), nargs is
        // 1 and kwnames holds final, so bound becomes args[0], null, args[1].
        bound[i] = args[nargs + k];
    }
    // The required parameters come first in names.
    for (Py_ssize_t i = 0; i < required; ++i) {
        if (bound[i] == nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s'", function,
                         names[i]);
            return false;
        }
    }
    return true;
}

// errors: a str, or None or absent for "strict".
bool errors_argument(PyObject *value, const char **errors) {
    if (value == nullptr || value == Py_None) {
        *errors = nullptr;
        return true;
    }
    if (!PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "errors must be str or None, not %.100s",
                     Py_TYPE(value)->tp_name);
        return false;
    }
    *errors = PyUnicode_AsUTF8(value);
    // The text belongs to the str object, so it is valid while the caller holds that object. A str
    // that has no UTF-8 form, such as one with a lone surrogate, gives null with an exception set.
    return *errors != nullptr;
}

bool final_argument(PyObject *value, bool *final) {
    // Absent means true: a single call takes its input as complete.
    if (value == nullptr) {
        *final = true;
        return true;
    }
    // PyObject_IsTrue gives -1 when the object's truth test raises; that exception is passed on as
    // failure.
    const int truth = PyObject_IsTrue(value);
    *final = truth == 1;
    return truth >= 0;
}

// The three arguments of decode and encode: the input, errors and final.
bool codec_arguments(const char *function, PyObject *const *args, Py_ssize_t nargs,
                     PyObject *kwnames, const char *const *names, PyObject **bound,
                     const char **errors, bool *final) {
    // The order matters: bound is filled by the first step and read by the next two, and && stops
    // at the first failure, whose exception then stands. Just the first of the three parameters is
    // required.
    return bind_arguments(function, args, nargs, kwnames, names, 1, 3, bound) &&
           errors_argument(bound[1], errors) && final_argument(bound[2], final);
}

// The buffer's bytes, and the object to name in an exception: the input
// itself when it is bytes, so that nothing is copied for it.
struct input_bytes {
    Py_buffer view{};
    // Set once a buffer was obtained; a failed request leaves nothing to release.
    bool held = false;
    ~input_bytes() {
        if (held)
            PyBuffer_Release(&view);
    }
    bool take(PyObject *object) {
        // PyBUF_SIMPLE asks for one contiguous run of bytes; an object that cannot give it makes
        // this fail with an exception set. The buffer stays held until the struct is destroyed, so
        // data() is good until then.
        held = PyObject_GetBuffer(object, &view, PyBUF_SIMPLE) == 0;
        return held;
    }
    const unsigned char *data() const { return static_cast<const unsigned char *>(view.buf); }
    size_t size() const { return static_cast<size_t>(view.len); }
};

// The result is borrowed. It is null for anything but an exact bytes object, such as a bytearray
// or a subclass; an error_handler given null copies the bytes into its exception.
PyObject *exception_source(PyObject *object) {
    return PyBytes_CheckExact(object) ? object : nullptr;
}

PyObject *py_decode(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    static const char *const names[] = {"data", "errors", "final"};
    PyObject *bound[3];
    const char *errors;
    bool final;
    if (!codec_arguments("decode", args, nargs, kwnames, names, bound, &errors, &final))
        return nullptr;
    input_bytes input;
    if (!input.take(bound[0]))
        return nullptr;
    // input releases its buffer when this function returns, after the result has been made.
    return decode_big5hk(exception_source(bound[0]), input.data(), input.size(), errors, final);
}

PyObject *py_encode(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    static const char *const names[] = {"text", "errors", "final"};
    PyObject *bound[3];
    const char *errors;
    bool final;
    if (!codec_arguments("encode", args, nargs, kwnames, names, bound, &errors, &final))
        return nullptr;
    // Checked here so that encode_big5hk gets nothing but a str and the message names the
    // argument.
    if (!PyUnicode_Check(bound[0])) {
        PyErr_Format(PyExc_TypeError, "encode() argument 'text' must be str, not %.100s",
                     Py_TYPE(bound[0])->tp_name);
        return nullptr;
    }
    return encode_big5hk(bound[0], errors, final);
}

PyObject *py_convert(PyObject *, PyObject *args) {
    PyObject *source;
    const char *from;
    const char *to;
    unsigned int flags;
    // The names are borrowed from the argument tuple and need no release.
    if (!PyArg_ParseTuple(args, "OssI:convert", &source, &from, &to, &flags))
        return nullptr;
    input_bytes input;
    if (!input.take(source))
        return nullptr;
    return convert_bytes(exception_source(source), input.data(), input.size(), from, to, flags);
}

// The rule by which a conversion's input may be cut, or none; false
// with an exception set when the codesets have no conversion.
bool rule_of(const char *from, const char *to, uint32_t flags, std::optional<split_rule> *rule) {
    // The suffixes after the target's name are split off first, because the pairings are found by
    // bare canonical names. Their flags are joined with the caller's below, so a suffix counts as
    // much as a flag.
    const target_name target = split_target_name(to);
    const std::string_view from_name = canonical_codeset(from);
    const std::string_view to_name = canonical_codeset(target.codeset);
    // A malformed suffix and an unknown pair give the same LookupError, with the names as the
    // caller wrote them.
    if (!target.suffixes_valid || module_pairing(from_name, to_name) == nullptr) {
        PyErr_Format(PyExc_LookupError, "no conversion from %s to %s", from, to);
        return false;
    }
    *rule = split_rule_for(std::string(from_name), std::string(to_name), flags | target.flags);
    return true;
}

PyObject *py_split_unit(PyObject *, PyObject *args) {
    const char *from;
    const char *to;
    unsigned int flags;
    if (!PyArg_ParseTuple(args, "ssI:split_unit", &from, &to, &flags))
        return nullptr;
    std::optional<split_rule> rule;
    if (!rule_of(from, to, flags, &rule))
        return nullptr;
    // None is an answer here, not an error: the input may not be cut.
    if (!rule)
        Py_RETURN_NONE;
    return PyLong_FromSize_t(rule->unit);
}

PyObject *py_split_point(PyObject *, PyObject *args) {
    PyObject *source;
    const char *from;
    const char *to;
    unsigned int flags;
    if (!PyArg_ParseTuple(args, "OssI:split_point", &source, &from, &to, &flags))
        return nullptr;
    std::optional<split_rule> rule;
    if (!rule_of(from, to, flags, &rule))
        return nullptr;
    // Unlike split_unit, this raises for a conversion that may not be cut, because None already
    // means that this window has no split point.
    if (!rule) {
        PyErr_Format(PyExc_ValueError, "a conversion from %s to %s under these flags is not cut",
                     from, to);
        return nullptr;
    }
    input_bytes input;
    if (!input.take(source))
        return nullptr;
    const std::optional<size_t> point = first_split_point(*rule, input.data(), input.size());
    if (!point)
        Py_RETURN_NONE;
    return PyLong_FromSize_t(*point);
}

// The pair that converts the pieces after the first of an input that begins
// with the window's bytes, as icvconv -j converts them: the target keeps the
// suffixes of to_code. None when no pair reads and writes on so.
PyObject *py_pair_past_start(PyObject *, PyObject *args) {
    PyObject *source;
    const char *from;
    const char *to;
    if (!PyArg_ParseTuple(args, "Oss:pair_past_start", &source, &from, &to))
        return nullptr;
    const target_name target = split_target_name(to);
    const std::string_view from_name = canonical_codeset(from);
    const std::string_view to_name = canonical_codeset(target.codeset);
    if (!target.suffixes_valid || module_pairing(from_name, to_name) == nullptr) {
        PyErr_Format(PyExc_LookupError, "no conversion from %s to %s", from, to);
        return nullptr;
    }
    input_bytes input;
    if (!input.take(source))
        return nullptr;
    // The canonical names passed here lack the target's suffixes, which are put back on the answer
    // below.
    const std::optional<codeset_names_pair> later =
        pair_past_start(std::string(from_name), std::string(to_name), input.data(), input.size());
    if (!later)
        Py_RETURN_NONE;
    // Cut from the caller's text by the length of the codeset name as written there, not of the
    // canonical one. For "UTF-16//TRANSLIT", a codeset of 6 characters leaves "//TRANSLIT".
    const std::string suffixes(std::string_view(to).substr(target.codeset.size()));
    return Py_BuildValue("(ss)", later->from.c_str(), (later->to + suffixes).c_str());
}

PyObject *py_codeset_names(PyObject *, PyObject *arg) {
    const char *name = PyUnicode_AsUTF8(arg);
    if (name == nullptr)
        return nullptr;
    const char *const *names = codeset_names_of(name);
    if (names == nullptr)
        Py_RETURN_NONE;
    // The tuple needs its size beforehand, so the null-terminated list is counted first.
    Py_ssize_t count = 0;
    while (names[count] != nullptr)
        ++count;
    PyObject *tuple = PyTuple_New(count);
    for (Py_ssize_t i = 0; tuple != nullptr && i < count; ++i) {
        // On failure, clearing the tuple drops the strings already stored, and the null tuple ends
        // the loop and becomes the return value. PyTuple_SET_ITEM takes over the reference to each
        // string.
        PyObject *one = PyUnicode_FromString(names[i]);
        if (one == nullptr)
            Py_CLEAR(tuple);
        else
            PyTuple_SET_ITEM(tuple, i, one);
    }
    return tuple;
}

// The functions that take keywords have another signature than PyCFunction; the cast by way of
// void (*)() keeps compilers from warning, and the METH flags tell the interpreter how to call
// them.
PyMethodDef METHODS[] = {
    {"decode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_decode)),
     METH_FASTCALL | METH_KEYWORDS,
     "decode(data, errors='strict', final=True) -> (str, bytes consumed)\n\n"
     "Decodes BIG5-HKSCS:2004 bytes. With final false, a character cut off\n"
     "by the end of the data is left unconsumed."},
    {"encode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_encode)),
     METH_FASTCALL | METH_KEYWORDS,
     "encode(text, errors='strict', final=True) -> (bytes, characters consumed)\n\n"
     "Encodes a str into BIG5-HKSCS:2004. With final false, a letter that\n"
     "a combining mark may yet follow is left unconsumed at the end."},
    {"convert", py_convert, METH_VARARGS,
     "convert(data, from_code, to_code, flags) -> bytes\n\n"
     "Converts bytes through the module of the pair, under its behaviour flags."},
    {"split_unit", py_split_unit, METH_VARARGS,
     "split_unit(from_code, to_code, flags) -> int or None\n\n"
     "The unit in bytes at whose multiples the conversion's input may be cut\n"
     "into pieces converted apart, or None when it may not be cut."},
    {"split_point", py_split_point, METH_VARARGS,
     "split_point(window, from_code, to_code, flags) -> int or None\n\n"
     "The first point of the window, a multiple of the unit from one unit on,\n"
     "where a character surely starts with nothing held from before: the\n"
     "window's first unit is the one before the first candidate."},
    {"pair_past_start", py_pair_past_start, METH_VARARGS,
     "pair_past_start(start, from_code, to_code) -> (from_code, to_code) or None\n\n"
     "The pair that converts the pieces after the first of an input that begins\n"
     "with start (its first bytes, at least a byte-order mark's): the pair itself,\n"
     "or, where the source's mark sets the byte order of the rest or the target\n"
     "writes a mark at its start, the codesets that read and write on as they do\n"
     "past the start; None when none do. Its rule (split_unit, split_point)\n"
     "cuts those pieces."},
    {"codeset_names", py_codeset_names, METH_O,
     "codeset_names(name) -> (canonical name, aliases...) or None"},
    {nullptr, nullptr, 0, nullptr},
};

// The -1 declares that the module has global state and no per-module memory, so it does not
// support sub-interpreters.
PyModuleDef MODULE = {
    PyModuleDef_HEAD_INIT,
    "icv._icv",
    "BIG5-HKSCS:2004 conversions on the project's engine and the modules' fast paths.",
    -1,
    METHODS,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

struct named_flag {
    const char *name;
    uint32_t value;
};

// Exported under their C++ names, so that Python code can pass the same bits that the conversions
// take as flags.
constexpr named_flag FLAGS[] = {
    {"FLAG_ILLEGAL_SUBST", FLAG_ILLEGAL_SUBST},
    {"FLAG_ILLEGAL_DROP", FLAG_ILLEGAL_DROP},
    {"FLAG_ILLEGAL_TO_HEX", FLAG_ILLEGAL_TO_HEX},
    {"FLAG_ILLEGAL_FROM_HEX", FLAG_ILLEGAL_FROM_HEX},
    {"FLAG_NON_ID_DROP", FLAG_NON_ID_DROP},
    {"FLAG_NON_ID_TO_HEX", FLAG_NON_ID_TO_HEX},
    {"FLAG_NON_ID_FROM_HEX", FLAG_NON_ID_FROM_HEX},
    {"FLAG_NON_ID_TRANSLIT", FLAG_NON_ID_TRANSLIT},
};

} // namespace

PyMODINIT_FUNC PyInit__icv() {
    PyObject *module = PyModule_Create(&MODULE);
    if (module == nullptr)
        return nullptr;
    // From here on a failure drops the half-built module and returns null with the exception set,
    // which makes the import fail.
    for (const named_flag &flag : FLAGS) {
        if (PyModule_AddIntConstant(module, flag.name, flag.value) < 0) {
            Py_DECREF(module);
            return nullptr;
        }
    }
    if (PyModule_AddStringConstant(module, "CODEC_NAME", CODEC_NAME) < 0 ||
        !add_converter_type(module)) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
