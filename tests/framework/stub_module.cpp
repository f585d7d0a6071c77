// A conversion module that cannot convert: its open always fails for lack
// of memory. Built a second time without _icv_iconvstr, as a module that
// lacks an entry point.
#include <cerrno>
#include <cstddef>
#include <cstdint>

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
void *const INVALID_HANDLE = reinterpret_cast<void *>(static_cast<intptr_t>(-1));
}

STUB_EXPORT void *_icv_open(const char *) {
    errno = ENOMEM;
    return INVALID_HANDLE;
}
STUB_EXPORT void *_icv_open_attr(int, void *) {
    return _icv_open(nullptr);
}
STUB_EXPORT int _icv_iconvctl(void *, int, void *) {
    return -1;
}
STUB_EXPORT void _icv_close(void *) {}
STUB_EXPORT size_t _icv_iconv(void *, char **, size_t *, char **, size_t *) {
    return static_cast<size_t>(-1);
}
#ifndef STUB_WITHOUT_ICONVSTR
STUB_EXPORT size_t _icv_iconvstr(char *, size_t *, char *, size_t *, int) {
    return static_cast<size_t>(-1);
}
#endif
