// BIG5-HKSCS:2004 bytes into a str, with Python's error handlers.
#ifndef PYTHON_EXTENSION_DECODE_H
#define PYTHON_EXTENSION_DECODE_H

#include <Python.h>

#include <cstddef>

// The codec's name in its exceptions.
extern const char *const CODEC_NAME;

// Inputs at least this long are converted with the GIL released.
constexpr size_t GIL_RELEASE_BYTES = 64 * 1024;

// Decodes the bytes of `source` (the object they come from): a new
// reference to (str, bytes consumed), or null with a Python error set. When
// `final` is false, a character cut off by the end of the input is left
// unconsumed for the next call; when it is true, it is an error.
PyObject *decode_big5hk(PyObject *source, const unsigned char *data, size_t size,
                        const char *errors, bool final);

#endif
