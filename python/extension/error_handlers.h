// Python's error handlers, as a codec calls them.
//
// "strict", "ignore" and "replace" are carried out by the converters
// themselves, as CPython's own codecs carry them out without calling the
// registry; every other name is looked up with codecs.lookup_error and
// called with a UnicodeDecodeError or UnicodeEncodeError whose start and
// end are the offending input. One exception object serves every error of a
// conversion, as in CPython, so that a long input is not copied again for
// each error.
#ifndef PYTHON_EXTENSION_ERROR_HANDLERS_H
#define PYTHON_EXTENSION_ERROR_HANDLERS_H

#include <Python.h>

#include <cstddef>

enum class error_policy { strict, ignore, replace, handler };

error_policy policy_named(const char *errors);

// What a handler asked for: the replacement (a new reference) and the
// position to go on from.
struct handler_answer {
    PyObject *replacement;
    size_t resume;
};

class error_handler {
  public:
    // For errors of decoding `source` (the input object, or null when it is
    // the bytes alone) or of encoding the str `source`.
    error_handler(const char *encoding, const char *errors, PyObject *source, bool decoding);
    ~error_handler();
    error_handler(const error_handler &) = delete;
    error_handler &operator=(const error_handler &) = delete;

    // Raises the error of the input range [start, end).
    void raise(const void *data, size_t size, size_t start, size_t end, const char *reason);
    // Calls the handler for that error; false with a Python error set.
    bool call(const void *data, size_t size, size_t start, size_t end, const char *reason,
              handler_answer *answer);

  private:
    bool update_exception(const void *data, size_t size, size_t start, size_t end,
                          const char *reason);

    const char *encoding_;
    const char *errors_;
    PyObject *source_;
    bool decoding_;
    PyObject *exception_ = nullptr;
    PyObject *handler_ = nullptr;
};

#endif
