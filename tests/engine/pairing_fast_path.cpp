// TEST-DBCS into TEST-ASCII with a fast path that writes lower-case letters
// in upper case, which the plain route never does, so that the output shows
// which characters went the fast way: whether the engine calls the fast
// path at all, and which character it converts again the plain way.
#include "generic_iconv/fast_path.h"
#include "generic_iconv/iconv_common_impl.h"
#include "tests/engine/test_encodings.h"

namespace {

bool is_lower_case_letter(char c) {
    return c >= 'a' && c <= 'z';
}

void upper_case_letters(generic_iconv_state *, char **inbuf, size_t *inbytesleft, char **outbuf,
                        size_t *outbytesleft) {
    while (*inbytesleft != 0 && *outbytesleft != 0 && is_lower_case_letter(**inbuf)) {
        **outbuf = static_cast<char>(**inbuf - 'a' + 'A');
        ++*inbuf;
        --*inbytesleft;
        ++*outbuf;
        --*outbytesleft;
    }
}

} // namespace

extern const fast_path generic_iconv_fast_paths[] = {
    {&test_dbcs_desc, &test_ascii_desc, upper_case_letters, nullptr, 1},
    {nullptr, nullptr, nullptr, nullptr},
};

extern const icv_pairing icv_module_pairing = {&test_dbcs_desc, &test_ascii_desc, nullptr};

extern "C" void *_icv_open(const char *) {
    return icv_open_pair(icv_module_pairing);
}
