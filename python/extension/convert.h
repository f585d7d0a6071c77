// Bytes to bytes through one of the modules' pairs, with the modules' own
// policies.
#ifndef PYTHON_EXTENSION_CONVERT_H
#define PYTHON_EXTENSION_CONVERT_H

#include <Python.h>

#include <cstddef>
#include <cstdint>

// Converts the bytes from one codeset to another, the target name perhaps
// with the suffix //IGNORE, under the behaviour flags: new bytes, or null
// with a Python error set (LookupError for a pair that no module converts,
// ValueError for //TRANSLIT, UnicodeDecodeError where the conversion
// stops).
PyObject *convert_bytes(PyObject *source, const unsigned char *data, size_t size, const char *from,
                        const char *to, uint32_t flags);

#endif
