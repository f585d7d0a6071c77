// Loads a built conversion module with dlopen and calls its entry points the
// way the host framework does.
#ifndef TESTS_SUPPORT_MODULE_LOADER_H
#define TESTS_SUPPORT_MODULE_LOADER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace icv_test {

inline void *const INVALID_HANDLE = reinterpret_cast<void *>(static_cast<intptr_t>(-1));
constexpr size_t FAILED = static_cast<size_t>(-1);

class module {
  public:
    explicit module(const std::string &path) : lib_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (lib_ == nullptr)
            throw std::runtime_error(std::string("cannot load module: ") + dlerror());
        resolve(open, "_icv_open");
        resolve(open_attr, "_icv_open_attr");
        resolve(iconvctl, "_icv_iconvctl");
        resolve(close, "_icv_close");
        resolve(iconv, "_icv_iconv");
        resolve(iconvstr, "_icv_iconvstr");
    }
    ~module() { dlclose(lib_); }
    module(const module &) = delete;
    module &operator=(const module &) = delete;

    void *symbol(const char *name) const { return dlsym(lib_, name); }

    void *(*open)(const char *) = nullptr;
    void *(*open_attr)(int, void *) = nullptr;
    int (*iconvctl)(void *, int, void *) = nullptr;
    void (*close)(void *) = nullptr;
    size_t (*iconv)(void *, char **, size_t *, char **, size_t *) = nullptr;
    size_t (*iconvstr)(char *, size_t *, char *, size_t *, int) = nullptr;

  private:
    template <typename F>
    void resolve(F &fn, const char *name) {
        fn = reinterpret_cast<F>(dlsym(lib_, name));
        if (fn == nullptr)
            throw std::runtime_error(std::string("module lacks ") + name);
    }
    void *lib_;
};

// ICV_FAST_PATH set to a value for as long as it lives, then as it was.
class fast_path_request_scope {
  public:
    explicit fast_path_request_scope(const std::string &request) {
        if (const char *before = std::getenv("ICV_FAST_PATH"))
            saved_ = before;
        setenv("ICV_FAST_PATH", request.c_str(), 1);
    }
    ~fast_path_request_scope() {
        if (saved_)
            setenv("ICV_FAST_PATH", saved_->c_str(), 1);
        else
            unsetenv("ICV_FAST_PATH");
    }
    fast_path_request_scope(const fast_path_request_scope &) = delete;
    fast_path_request_scope &operator=(const fast_path_request_scope &) = delete;

  private:
    std::optional<std::string> saved_;
};

// The module at `path` loaded once more, as a library of its own, with
// ICV_FAST_PATH=`request` while it loads (which is when the module reads
// it): a copy is loaded and then removed, since the loader would give back
// the library already loaded from the same file.
inline std::unique_ptr<module> module_with_fast_path(const std::string &path,
                                                     const std::string &request) {
    namespace fs = std::filesystem;
    std::string folder = (fs::temp_directory_path() / "icv-fast-path-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr)
        throw std::runtime_error("cannot make a folder for a copy of " + path);
    struct removal {
        std::string folder;
        ~removal() { fs::remove_all(folder); }
    } removed_at_end{folder};
    const fs::path copy = fs::path(folder) / fs::path(path).filename();
    fs::copy_file(path, copy);
    const fast_path_request_scope scope(request);
    return std::make_unique<module>(copy.string());
}

// Whether the shared object at `path` is in the process, without loading it.
inline bool is_loaded(const std::string &path) {
    void *lib = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (lib == nullptr)
        return false;
    dlclose(lib);
    return true;
}

// The UCS-4LE bytes of each character of an ASCII string.
inline std::string ucs4le(std::string_view ascii) {
    std::string bytes;
    for (unsigned char c : ascii)
        bytes += std::string{static_cast<char>(c), '\0', '\0', '\0'};
    return bytes;
}

// The UCS-4LE bytes of one code point.
inline std::string ucs4le(uint32_t code_point) {
    return {static_cast<char>(code_point & 0xFF), static_cast<char>((code_point >> 8) & 0xFF),
            static_cast<char>((code_point >> 16) & 0xFF), static_cast<char>(code_point >> 24)};
}

// The UCS-4LE bytes of a run of code points.
inline std::string ucs4(std::initializer_list<uint32_t> code_points) {
    std::string bytes;
    for (const uint32_t code_point : code_points)
        bytes += ucs4le(code_point);
    return bytes;
}

// The shortest UTF-8 form of a code point.
inline std::string utf8(uint32_t code_point) {
    auto continuation = [](uint32_t bits) { return static_cast<char>(0x80 | (bits & 0x3F)); };
    if (code_point < 0x80)
        return std::string(1, static_cast<char>(code_point));
    if (code_point < 0x800)
        return {static_cast<char>(0xC0 | code_point >> 6), continuation(code_point)};
    if (code_point < 0x10000)
        return {static_cast<char>(0xE0 | code_point >> 12), continuation(code_point >> 6),
                continuation(code_point)};
    return {static_cast<char>(0xF0 | code_point >> 18), continuation(code_point >> 12),
            continuation(code_point >> 6), continuation(code_point)};
}

} // namespace icv_test

#endif
