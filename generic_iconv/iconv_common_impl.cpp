// The entry points shared by every module. They reach _icv_open, each other
// and the engine through their exported names, so this source links with
// any pairing source.
//
// The invalid handle that a failed open returns is no handle, as null is
// none: a caller that does not check the open gets EBADF from it, as from
// the C library's iconv, instead of a crash.
#include "generic_iconv/iconv_common_impl.h"
#include "generic_iconv/assert_with_text.h"

#include <cerrno>
#include <cstdlib>

namespace {

// Creates and frees conversion handles, reads and changes their flags, and passes conversions on
// to the engine. icv_open_pair allocates the handle, lets a pairing's setup fill it in and then
// opens both encodings; the other entry points take the handle as an untyped pointer.
// _icv_iconvstr runs a whole life cycle in one call: open, convert, flush, close. Errors are
// reported through errno, which is therefore saved around clean-up.
constexpr uint32_t DROP_FLAGS = FLAG_ILLEGAL_DROP | FLAG_NON_ID_DROP;
// The only flags a one-shot string conversion passes on.
constexpr uint32_t ICONVSTR_FLAGS = FLAG_SKIP_NUL | FLAG_ILLEGAL_SUBST;
constexpr size_t CALL_FAILED = static_cast<size_t>(-1);

// Bits outside flags are kept. With word 5 and flags 3, a non-zero set gives 7 and zero gives 4.
uint32_t with_flags(uint32_t word, uint32_t flags, int set) {
    return set ? word | flags : word & ~flags;
}

} // namespace

void *icv_open_pair(const encoding_desc *from, const encoding_desc *to, pairing_setup setup) {
    // The zeroed memory matters: _generic_iconv_open asserts that both private data pointers are
    // null, and closing skips null ones.
    auto *st = static_cast<generic_iconv_state *>(calloc(1, sizeof(generic_iconv_state)));
    if (st == nullptr) {
        errno = ENOMEM;
        return ICV_INVALID_HANDLE;
    }
    st->from_enc = from;
    st->to_enc = to;
    // Runs before the open, whose assertions already read from_wchar and to_wchar.
    if (setup != nullptr)
        setup(st);
    if (_generic_iconv_open(st) == 0) {
        // The error is the one the failing encoding set.
        const int open_errno = errno;
        // A failed open can still leave the source's private data and the transliteration library
        // behind, so the full close is needed, not just free.
        _icv_close(st);
        errno = open_errno;
        return ICV_INVALID_HANDLE;
    }
    return st;
}

extern "C" void *_icv_open_attr(int flags, void *) {
    void *cd = _icv_open(nullptr);
    // Replaces the whole flag word, so flags set during the open do not survive.
    if (cd != ICV_INVALID_HANDLE)
        static_cast<generic_iconv_state *>(cd)->conv_flags = static_cast<uint32_t>(flags);
    return cd;
}

extern "C" int _icv_iconvctl(void *cd, int request, void *arg) {
    ASSERT_WITH_TEXT("cd != NULL && arg != NULL", cd != nullptr && arg != nullptr);
    if (cd == ICV_INVALID_HANDLE) {
        errno = EBADF;
        return -1;
    }
    auto *st = static_cast<generic_iconv_state *>(cd);
    auto *value = static_cast<int *>(arg);
    switch (static_cast<uint32_t>(request)) {
    case CTL_GET_FLAGS:
        *value = static_cast<int>(st->conv_flags);
        return 0;
    case CTL_GET_DROP:
        *value = (st->conv_flags & DROP_FLAGS) != 0;
        return 0;
    case CTL_GET_TRANSLIT:
        *value = (st->conv_flags & FLAG_NON_ID_TRANSLIT) != 0;
        return 0;
    case CTL_SET_FLAGS:
        st->conv_flags = static_cast<uint32_t>(*value);
        return 0;
    case CTL_SET_DROP:
        st->conv_flags = with_flags(st->conv_flags, DROP_FLAGS, *value);
        return 0;
    case CTL_SET_TRANSLIT:
        st->conv_flags = with_flags(st->conv_flags, FLAG_NON_ID_TRANSLIT, *value);
        return 0;
    case CTL_GET_RESERVED_STATUS:
        *value = st->reserved_status;
        return 0;
    case CTL_GET_ILLEGAL_LENGTH:
        *static_cast<size_t *>(arg) = st->illegal_stop_len;
        return 0;
    case CTL_GET_SUBSTITUTIONS:
        *static_cast<size_t *>(arg) = st->substitutions;
        return 0;
    case CTL_GET_NON_ID_BYTES:
        *static_cast<size_t *>(arg) = st->nonid_total;
        return 0;
    case CTL_SET_NON_ID_STOP:
        st->stops_at_non_id = *value != 0;
        return 0;
    case CTL_GET_NON_ID_LENGTH:
        *static_cast<size_t *>(arg) = st->non_id_stop_len;
        return 0;
    default:
        errno = ENOTSUP;
        return -1;
    }
}

extern "C" void _icv_close(void *cd) {
    if (cd == nullptr || cd == ICV_INVALID_HANDLE) {
        errno = EBADF;
        return;
    }
    _generic_iconv_close(static_cast<generic_iconv_state *>(cd));
    free(cd);
}

extern "C" size_t _icv_iconv(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                             size_t *outbytesleft) {
    if (cd == ICV_INVALID_HANDLE) {
        errno = EBADF;
        return CALL_FAILED;
    }
    return _generic_iconv(static_cast<generic_iconv_state *>(cd), inbuf, inbytesleft, outbuf,
                          outbytesleft);
}

// The handle of one string call lives on the call's stack and is opened
// without the transliteration library: its flags are masked to
// ICONVSTR_FLAGS, and no control request can reach a handle that no caller
// ever sees, so FLAG_NON_ID_TRANSLIT is never set and the library would
// never be called. Otherwise it is opened as _icv_open opens one:
// zero-filled, with the pairing's descriptors and setup, and the encodings'
// private records on the heap.
extern "C" size_t _icv_iconvstr(char *inarray, size_t *inlen, char *outarray, size_t *outlen,
                                int flags) {
    generic_iconv_state st{};
    st.from_enc = icv_module_pairing.from;
    st.to_enc = icv_module_pairing.to;
    if (icv_module_pairing.setup != nullptr)
        icv_module_pairing.setup(&st);
    if (generic_iconv_open_encodings(&st) == 0) {
        // The error is the one the failing encoding set.
        const int open_errno = errno;
        _generic_iconv_close(&st);
        errno = open_errno;
        return CALL_FAILED;
    }
    st.conv_flags = static_cast<uint32_t>(flags) & ICONVSTR_FLAGS;
    st.via_iconvstr = 1;

    char *in = inarray;
    char *out = outarray;
    size_t result = _icv_iconv(&st, &in, inlen, &out, outlen);
    const int conversion_errno = st._errno;
    if (conversion_errno == 0) {
        if (_icv_iconv(&st, nullptr, inlen, &out, outlen) == CALL_FAILED)
            result = CALL_FAILED;
    } else if (conversion_errno == EILSEQ || conversion_errno == EINVAL) {
        // Whatever the flush finds, the conversion's error is the answer.
        _icv_iconv(&st, nullptr, inlen, &out, outlen);
        errno = conversion_errno;
    }
    const int result_errno = errno;
    _generic_iconv_close(&st);
    errno = result_errno;
    return result;
}
