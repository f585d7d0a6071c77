/*
 * Turns conversion errors into Python exceptions or into calls of a registered error handler. A
 * policy is first chosen from the handler's name; an error_handler then serves the errors of one
 * conversion, building its exception at the first and afterwards changing just the range and
 * reason. Raising and calling the handler share that exception, and a handler's answer is checked
 * before the caller gets it.
 */
#include "python/extension/error_handlers.h"

#include <cstring>

error_policy policy_named(const char *errors) {
    if (errors == nullptr || strcmp(errors, "strict") == 0)
        return error_policy::strict;
    if (strcmp(errors, "ignore") == 0)
        return error_policy::ignore;
    if (strcmp(errors, "replace") == 0)
        return error_policy::replace;
    // Names are matched exactly, so "Strict" or "surrogateescape" ends here, and the registry
    // decides whether it exists.
    return error_policy::handler;
}

// Nothing is copied and no reference is taken: the names and the source must outlive this object.
error_handler::error_handler(const char *encoding, const char *errors, PyObject *source,
                             bool decoding)
    : encoding_(encoding), errors_(errors), source_(source), decoding_(decoding) {}

error_handler::~error_handler() {
    Py_XDECREF(exception_);
    Py_XDECREF(handler_);
}

bool error_handler::update_exception(const void *data, size_t size, size_t start, size_t end,
                                     const char *reason) {
    const auto s = static_cast<Py_ssize_t>(start);
    const auto e = static_cast<Py_ssize_t>(end);
    if (exception_ == nullptr) {
        PyObject *type = decoding_ ? PyExc_UnicodeDecodeError : PyExc_UnicodeEncodeError;
        // The exception refers to the source object when there is one; otherwise it gets its own
        // copy of the bytes.
        if (source_ != nullptr)
            exception_ = PyObject_CallFunction(type, "sOnns", encoding_, source_, s, e, reason);
        else
            exception_ =
                PyObject_CallFunction(type, "sy#nns", encoding_, static_cast<const char *>(data),
                                      static_cast<Py_ssize_t>(size), s, e, reason);
        return exception_ != nullptr;
    }
    if (decoding_)
        return PyUnicodeDecodeError_SetStart(exception_, s) == 0 &&
               PyUnicodeDecodeError_SetEnd(exception_, e) == 0 &&
               PyUnicodeDecodeError_SetReason(exception_, reason) == 0;
    return PyUnicodeEncodeError_SetStart(exception_, s) == 0 &&
           PyUnicodeEncodeError_SetEnd(exception_, e) == 0 &&
           PyUnicodeEncodeError_SetReason(exception_, reason) == 0;
}

void error_handler::raise(const void *data, size_t size, size_t start, size_t end,
                          const char *reason) {
    if (update_exception(data, size, start, end, reason))
        PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(exception_)), exception_);
}

bool error_handler::call(const void *data, size_t size, size_t start, size_t end,
                         const char *reason, handler_answer *answer) {
    if (handler_ == nullptr) {
        // Looked up at the first error and then kept, so an unknown name goes unnoticed while the
        // input is good.
        handler_ = PyCodec_LookupError(errors_);
        if (handler_ == nullptr)
            return false;
    }
    if (!update_exception(data, size, start, end, reason))
        return false;
    PyObject *result = PyObject_CallOneArg(handler_, exception_);
    if (result == nullptr)
        return false;
    PyObject *replacement = nullptr;
    Py_ssize_t resume = 0;
    const bool replacement_ok = [&] {
        if (!PyTuple_Check(result) || PyTuple_GET_SIZE(result) != 2)
            return false;
        replacement = PyTuple_GET_ITEM(result, 0);
        if (!PyLong_Check(PyTuple_GET_ITEM(result, 1)))
            return false;
        return decoding_ ? PyUnicode_Check(replacement) != 0
                         : PyUnicode_Check(replacement) || PyBytes_Check(replacement);
    }();
    if (!replacement_ok) {
        Py_DECREF(result);
        PyErr_SetString(PyExc_TypeError, decoding_
                                             ? "decoding error handler must return (str, int) tuple"
                                             : "encoding error handler must return (str/bytes, "
                                               "int) tuple");
        return false;
    }
    resume = PyLong_AsSsize_t(PyTuple_GET_ITEM(result, 1));
    // -1 is also a valid position, so only a pending Python error marks a failed conversion.
    if (resume == -1 && PyErr_Occurred()) {
        Py_DECREF(result);
        return false;
    }
    // A negative position counts from the end: with size 10, -1 becomes 9, while -11 becomes -1
    // and is refused. Size itself is accepted and means that nothing is left.
    if (resume < 0)
        resume += static_cast<Py_ssize_t>(size);
    if (resume < 0 || resume > static_cast<Py_ssize_t>(size)) {
        Py_DECREF(result);
        PyErr_Format(PyExc_IndexError, "position %zd from error handler out of bounds", resume);
        return false;
    }
    // The replacement is borrowed from the tuple, so it needs its own reference before the tuple
    // goes.
    Py_INCREF(replacement);
    Py_DECREF(result);
    answer->replacement = replacement;
    answer->resume = static_cast<size_t>(resume);
    return true;
}
