#include "framework/builtin_module_dir.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string_view>

namespace {

constexpr std::string_view BUILTIN = ICV_BUILTIN_MODULE_DIR;

// The folder of the file this library was loaded from, as the loader knows
// it: the library asks the loader about one of its own functions.
std::string_view library_folder() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&icv_builtin_module_dir), &info) == 0 ||
        info.dli_fname == nullptr)
        return ".";
    const std::string_view file = info.dli_fname;
    const size_t slash = file.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

// Computed once: the loader's answer does not change while the library is
// loaded. The folder is given without the detours of the loader's search
// path ("bin/../lib"), for messages and --version. A path too long for the
// buffer leaves the relative directory, which then fails to open with a
// message that names it.
struct resolved_dir {
    char path[PATH_MAX];

    resolved_dir() {
        char folder[PATH_MAX];
        const std::string_view found = library_folder();
        snprintf(folder, sizeof folder, "%.*s", static_cast<int>(found.size()), found.data());
        char real[PATH_MAX];
        const char *shown = realpath(folder, real) != nullptr ? real : folder;
        const int written = snprintf(path, sizeof path, "%s/%.*s", shown,
                                     static_cast<int>(BUILTIN.size()), BUILTIN.data());
        if (written < 0 || static_cast<size_t>(written) >= sizeof path)
            snprintf(path, sizeof path, "%.*s", static_cast<int>(BUILTIN.size()), BUILTIN.data());
    }
};

} // namespace

const char *icv_builtin_module_dir() {
    if (BUILTIN.starts_with('/'))
        return ICV_BUILTIN_MODULE_DIR;
    static const resolved_dir dir;
    return dir.path;
}
