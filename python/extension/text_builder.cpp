/*
 * Builds one str from UCS-4 pieces and existing strs, writing at the end of a str that is kept
 * longer than its text. A caller first offers a piece to try_append(); when that refuses,
 * make_room() takes the same piece, grows or widens the str through reallocate(), and appends it.
 * append_str() makes its own room. What fits is decided by length_, capacity_ and form_max_
 * together, so they must change along with str_.
 */
#include "python/extension/text_builder.h"

#include "python/extension/huge_pages.h"

#include <algorithm>
#include <cstring>

namespace {

// The largest character of each form: ASCII, Latin-1, UCS-2, UCS-4.
Py_UCS4 form_max_for(Py_UCS4 maxchar) {
    if (maxchar < 0x80)
        return 0x7F;
    if (maxchar < 0x100)
        return 0xFF;
    if (maxchar < 0x10000)
        return 0xFFFF;
    return 0x10FFFF;
}

Py_UCS4 largest(const uint32_t *ucs4, size_t n) {
    uint32_t most = 0;
    for (size_t i = 0; i < n; ++i)
        most = std::max(most, ucs4[i]);
    return most;
}

// The cast drops high bits silently, so the pieces must already have been checked against the
// form's largest character.
template <typename unit>
void narrow_into(unit *out, const uint32_t *ucs4, size_t n) {
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<unit>(ucs4[i]);
}

void write_ucs4(PyObject *str, size_t at, const uint32_t *ucs4, size_t n) {
    void *data = PyUnicode_DATA(str);
    switch (PyUnicode_KIND(str)) {
    case PyUnicode_1BYTE_KIND:
        narrow_into(static_cast<Py_UCS1 *>(data) + at, ucs4, n);
        break;
    case PyUnicode_2BYTE_KIND:
        narrow_into(static_cast<Py_UCS2 *>(data) + at, ucs4, n);
        break;
    default:
        memcpy(static_cast<Py_UCS4 *>(data) + at, ucs4, n * sizeof(Py_UCS4));
        break;
    }
}

} // namespace

bool text_builder::try_append(const uint32_t *ucs4, size_t n) {
    if (n == 0)
        return true;
    // length_ never exceeds capacity_ if commit() is given no more than was offered, so the
    // subtraction cannot wrap. A new builder has capacity 0 and stops here, before its null str_
    // is used.
    if (capacity_ - length_ < n || largest(ucs4, n) > form_max_)
        return false;
    write_ucs4(str_, length_, ucs4, n);
    length_ += n;
    return true;
}

uint32_t *text_builder::ucs4_room(size_t *units) {
    // Less than this is not worth the extra engine call.
    constexpr size_t ROOM_UNITS_MIN = 4096;
    if (form_max_ != 0x10FFFF || capacity_ - length_ < ROOM_UNITS_MIN)
        return nullptr;
    *units = capacity_ - length_;
    return static_cast<uint32_t *>(PyUnicode_DATA(str_)) + length_;
}

bool text_builder::reallocate(size_t capacity, Py_UCS4 maxchar) {
    if (str_ != nullptr && form_max_for(maxchar) == form_max_) {
        // The same form: the str grows in place where the allocator can.
        if (PyUnicode_Resize(&str_, static_cast<Py_ssize_t>(capacity)) < 0)
            return false;
        capacity_ = capacity;
        return true;
    }
    PyObject *wider = PyUnicode_New(static_cast<Py_ssize_t>(capacity), maxchar);
    if (wider == nullptr)
        return false;
    ask_for_huge_pages(PyUnicode_DATA(wider), capacity * PyUnicode_KIND(wider));
    // With no text yet, str_ may still be null, so there is nothing to copy from.
    if (length_ != 0 &&
        PyUnicode_CopyCharacters(wider, 0, str_, 0, static_cast<Py_ssize_t>(length_)) < 0) {
        Py_DECREF(wider);
        return false;
    }
    Py_XDECREF(str_);
    str_ = wider;
    capacity_ = capacity;
    // The limit of the form is kept, not the piece's own maximum: after a piece reaching 0x20AC it
    // is 0xFFFF, so a later 0x4E00 needs no move.
    form_max_ = form_max_for(maxchar);
    return true;
}

bool text_builder::make_room(const uint32_t *ucs4, size_t n, size_t expected_more) {
    // Including form_max_ keeps a narrow piece from shrinking the form under text already written.
    const Py_UCS4 maxchar = std::max(largest(ucs4, n), form_max_);
    size_t capacity = capacity_;
    if (capacity - length_ < n) {
        const size_t needed = length_ + n;
        // With capacity 1000, length 900, n 300 and expected_more 100, this picks max(1300, 1500)
        // = 1500. Growing by at least half keeps repeated small pieces from reallocating each
        // time.
        capacity = std::max(needed + expected_more, capacity + capacity / 2);
    }
    if (capacity != capacity_ || maxchar > form_max_) {
        if (!reallocate(capacity, maxchar))
            return false;
    }
    return try_append(ucs4, n);
}

bool text_builder::append_str(PyObject *text) {
    const size_t n = static_cast<size_t>(PyUnicode_GET_LENGTH(text));
    if (n == 0)
        return true;
    const Py_UCS4 maxchar = std::max(PyUnicode_MAX_CHAR_VALUE(text), form_max_);
    if (capacity_ - length_ < n || maxchar > form_max_) {
        const size_t capacity = std::max(length_ + n, capacity_ + capacity_ / 2);
        if (!reallocate(capacity, maxchar))
            return false;
    }
    // The text may be in a narrower form than str_; the copy converts it.
    if (PyUnicode_CopyCharacters(str_, static_cast<Py_ssize_t>(length_), text, 0,
                                 static_cast<Py_ssize_t>(n)) < 0)
        return false;
    length_ += n;
    return true;
}

PyObject *text_builder::finish() {
    if (str_ == nullptr || length_ == 0) {
        Py_CLEAR(str_);
        return PyUnicode_New(0, 0);
    }
    if (length_ != capacity_ && PyUnicode_Resize(&str_, static_cast<Py_ssize_t>(length_)) < 0)
        return nullptr;
    // The reference passes to the caller, so str_ is cleared to keep the destructor from releasing
    // it.
    PyObject *done = str_;
    str_ = nullptr;
    length_ = capacity_ = 0;
    form_max_ = 0;
    return done;
}
