// Opening and closing a handle: the encodings' private data, and the
// optional transliteration library, loaded once per handle.
#include "generic_iconv/assert_with_text.h"
#include "generic_iconv/generic_iconv.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>

#ifndef GENERIC_ICONV_TRANSLIT_PATH
#error "GENERIC_ICONV_TRANSLIT_PATH names the transliteration library"
#endif

namespace {

constexpr const char *TRANSLIT_LIBRARY_PATH = GENERIC_ICONV_TRANSLIT_PATH;
constexpr const char *TRANSLIT_FUNCTION_NAME = "transliterate";

// Whether dlopen may find the library. A path with a slash is the only
// place it looks, so where the file system has nothing, dlopen could load
// nothing either, and asking the file system costs half of what a failed
// dlopen does (some two microseconds, most of them the loader's own work:
// its search of the loaded objects and an error text that nobody asks for).
// A name without a slash is looked for along the loader's search path,
// which only dlopen knows.
bool library_may_be_there() {
    struct stat file;
    return strchr(TRANSLIT_LIBRARY_PATH, '/') == nullptr || stat(TRANSLIT_LIBRARY_PATH, &file) == 0;
}

// The library is optional: its absence is no error, and the loader's own
// failure must not leave an error number behind for the caller to see.
void load_transliteration(generic_iconv_state *st) {
    const int saved_errno = errno;
    if (library_may_be_there())
        st->translit_lib = dlopen(TRANSLIT_LIBRARY_PATH, RTLD_LAZY);
    if (st->translit_lib != nullptr)
        st->translit_fn =
            reinterpret_cast<translit_function>(dlsym(st->translit_lib, TRANSLIT_FUNCTION_NAME));
    errno = saved_errno;
}

void release_udata(void **udata) {
    if (*udata != nullptr) {
        free(*udata);
        *udata = nullptr;
    }
}

} // namespace

// The preconditions of an open, asserted in the function that opens, whose
// name the failed assertion reports.
#define ASSERT_OPEN_PRECONDITIONS(st)                                                              \
    do {                                                                                           \
        ASSERT_WITH_TEXT("st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL",   \
                         st != nullptr && st->from_enc_udata == nullptr &&                         \
                             st->to_enc_udata == nullptr);                                         \
        ASSERT_WITH_TEXT("!st->from_wchar || !st->to_wchar", !st->from_wchar || !st->to_wchar);    \
        ASSERT_WITH_TEXT("st->from_wchar? (NULL != st->from_enc->read_wchar): 1",                  \
                         !st->from_wchar || st->from_enc->read_wchar != nullptr);                  \
        ASSERT_WITH_TEXT("st->to_wchar? (NULL != st->to_enc->output_wchar): 1",                    \
                         !st->to_wchar || st->to_enc->output_wchar != nullptr);                    \
    } while (0)

namespace {

// Both encodings' private records; false when one cannot be created.
bool create_udata(generic_iconv_state *st) {
    if (st->from_enc->init_udata != nullptr && st->from_enc->init_udata(&st->from_enc_udata) <= 0)
        return false;
    // The target's record is never created once the source's has failed.
    return st->to_enc->init_udata == nullptr || st->to_enc->init_udata(&st->to_enc_udata) > 0;
}

} // namespace

extern "C" int _generic_iconv_open(generic_iconv_state *st) {
    ASSERT_OPEN_PRECONDITIONS(st);
    const bool ready = create_udata(st);
    // Loaded whatever the outcome: a failed open is closed at once, which
    // unloads it.
    load_transliteration(st);
    return ready ? 1 : 0;
}

int generic_iconv_open_encodings(generic_iconv_state *st) {
    ASSERT_OPEN_PRECONDITIONS(st);
    return create_udata(st) ? 1 : 0;
}

extern "C" void _generic_iconv_close(generic_iconv_state *st) {
    release_udata(&st->from_enc_udata);
    release_udata(&st->to_enc_udata);
    if (st->translit_lib != nullptr) {
        const int saved_errno = errno;
        dlclose(st->translit_lib);
        errno = saved_errno;
    }
}
