// A conversion of bytes to bytes in as many calls as the caller likes: one
// converter whose state carries from call to call, so that input cut
// anywhere gives what one conversion of the whole gives, and the caller
// holds only a call's input and output at a time.
#ifndef PYTHON_EXTENSION_STREAM_H
#define PYTHON_EXTENSION_STREAM_H

#include <Python.h>

// Adds the type icv._icv.Converter to the module: false with an error set.
bool add_converter_type(PyObject *module);

#endif
