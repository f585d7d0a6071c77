// A Python str built from UCS-4 in pieces, written in place.
//
// CPython stores a str in the narrowest of four forms that holds its
// largest character (ASCII, Latin-1, UCS-2, UCS-4), and two strs of equal
// text are equal only in the same form. The builder therefore writes each
// piece straight into a str of the form that the largest character so far
// needs, and moves what it holds into a wider form when a piece needs one
// (at most three times). Growing or widening allocates and needs the GIL;
// appending into the room there is does not, so a conversion appends with
// the GIL released and takes it back only to make room.
#ifndef PYTHON_EXTENSION_TEXT_BUILDER_H
#define PYTHON_EXTENSION_TEXT_BUILDER_H

#include <Python.h>

#include <cstddef>
#include <cstdint>

class text_builder {
  public:
    text_builder() = default;
    ~text_builder() { Py_XDECREF(str_); }
    text_builder(const text_builder &) = delete;
    text_builder &operator=(const text_builder &) = delete;

    // Appends the piece if the str has room for it in its form; no GIL
    // needed.
    bool try_append(const uint32_t *ucs4, size_t n);
    // Where UCS-4 may be written straight into a str of the UCS-4 form, and
    // how many characters fit there; null for a str of another form or
    // too little room. commit() takes what was written; no GIL needed.
    uint32_t *ucs4_room(size_t *units);
    void commit(size_t units) { length_ += units; }
    // Makes room for the piece, leaving room for about expected_more
    // characters after it; with the GIL. False with a Python error set.
    bool make_room(const uint32_t *ucs4, size_t n, size_t expected_more);
    // Appends a str; with the GIL. False with a Python error set.
    bool append_str(PyObject *text);
    // The str, its length exact; with the GIL. The builder is empty after.
    PyObject *finish();

    size_t length() const { return length_; }

  private:
    bool reallocate(size_t capacity, Py_UCS4 maxchar);

    PyObject *str_ = nullptr;
    size_t length_ = 0;
    size_t capacity_ = 0;
    Py_UCS4 form_max_ = 0; // the largest character the str's form holds
};

#endif
