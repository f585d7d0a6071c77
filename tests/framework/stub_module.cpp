// A conversion module that cannot convert: its open and its one-shot string
// conversion always fail for lack of memory, as a module fails that cannot
// allocate its handle. The build also makes it a module that lacks one
// entry point (STUB_WITHOUT_<ENTRY POINT>) and a module that names a symbol
// no library defines (STUB_UNRESOLVED), which the loader cannot bind.
#include <cerrno>
#include <cstddef>
#include <cstdint>

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef STUB_UNRESOLVED
extern "C" void icv_stub_symbol_that_no_library_defines();
#endif

namespace {

void *const INVALID_HANDLE = reinterpret_cast<void *>(static_cast<intptr_t>(-1));
constexpr size_t CALL_FAILED = static_cast<size_t>(-1);

void *fail_open() {
#ifdef STUB_UNRESOLVED
    icv_stub_symbol_that_no_library_defines();
#endif
    errno = ENOMEM;
    return INVALID_HANDLE;
}

} // namespace

#ifndef STUB_WITHOUT_OPEN
STUB_EXPORT void *_icv_open(const char *) {
    return fail_open();
}
#endif
#ifndef STUB_WITHOUT_OPEN_ATTR
STUB_EXPORT void *_icv_open_attr(int, void *) {
    return fail_open();
}
#endif
#ifndef STUB_WITHOUT_ICONVCTL
STUB_EXPORT int _icv_iconvctl(void *, int, void *) {
    errno = EBADF;
    return -1;
}
#endif
#ifndef STUB_WITHOUT_CLOSE
STUB_EXPORT void _icv_close(void *) {}
#endif
#ifndef STUB_WITHOUT_ICONV
STUB_EXPORT size_t _icv_iconv(void *, char **, size_t *, char **, size_t *) {
    errno = EBADF;
    return CALL_FAILED;
}
#endif
#ifndef STUB_WITHOUT_ICONVSTR
STUB_EXPORT size_t _icv_iconvstr(char *, size_t *, char *, size_t *, int) {
    errno = ENOMEM;
    return CALL_FAILED;
}
#endif
