// ICV_FAST_PATH, read once for the whole module: the engine and every fast
// path see the same request.
#include "generic_iconv/fast_path_request.h"

#include <cstdlib>
#include <cstring>

namespace {

fast_path_kernel_request read_request() {
    const char *value = std::getenv("ICV_FAST_PATH");
    if (value == nullptr)
        return fast_path_kernel_request::usual;
    if (std::strcmp(value, "plain") == 0)
        return fast_path_kernel_request::plain;
    if (std::strcmp(value, "sse2") == 0)
        return fast_path_kernel_request::sse2;
    if (std::strcmp(value, "avx2") == 0)
        return fast_path_kernel_request::avx2;
    return fast_path_kernel_request::usual;
}

} // namespace

fast_path_kernel_request requested_fast_path_kernel() {
    static const fast_path_kernel_request request = read_request();
    return request;
}
