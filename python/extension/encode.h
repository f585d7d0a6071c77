// A str into BIG5-HKSCS:2004 bytes, with Python's error handlers.
#ifndef PYTHON_EXTENSION_ENCODE_H
#define PYTHON_EXTENSION_ENCODE_H

#include <Python.h>

// Encodes the str: a new reference to (bytes, characters consumed), or null
// with a Python error set. When `final` is false, a letter that may yet be
// followed by a combining mark at the end of the str is left unconsumed for
// the next call.
PyObject *encode_big5hk(PyObject *text, const char *errors, bool final);

#endif
