// The conversion framework: finds the module for a pair of codesets, loads
// it, and calls its entry points on the application's behalf.
//
// Codeset names come from users, and a module's path is built from them, so
// a name is checked before it goes anywhere near a path: no separator, no
// leading dot, nothing but letters, digits and "-_.:+".
#include "framework/icv.h"

#include "framework/builtin_module_dir.h"
#include "framework/codeset_names.h"
#include "framework/locale_transliteration.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

constexpr size_t CALL_FAILED = static_cast<size_t>(-1);
void *const MODULE_INVALID_HANDLE = reinterpret_cast<void *>(static_cast<intptr_t>(-1));
constexpr std::string_view MODULE_SUFFIX = ".so";
constexpr char PAIR_SEPARATOR = '%';

// Room for a message that names a module path or two; a longer one is cut
// short.
constexpr size_t MESSAGE_BYTES = 2048;
constexpr std::string_view CUT_MARK = "...";

// The per-thread records are plain data. A thread_local object with a
// destructor is registered when a thread first uses it, which takes memory,
// and the C library ends the process when there is none.
//
// What icv_error_message says: a fixed text, or composed_message.
thread_local const char *last_message = "";
thread_local char composed_message[MESSAGE_BYTES];

struct entry_points {
    void *(*open)(const char *) = nullptr;
    void *(*open_attr)(int, void *) = nullptr;
    int (*iconvctl)(void *, int, void *) = nullptr;
    void (*close)(void *) = nullptr;
    size_t (*iconv)(void *, char **, size_t *, char **, size_t *) = nullptr;
    size_t (*iconvstr)(char *, size_t *, char *, size_t *, int) = nullptr;
};

// Records the failure for icv_error_message and sets errno last, so that
// nothing done while recording can change it. A fixed text needs no memory,
// so a failure is reported as what it is even when there is none left.
void record_failure(int error, const char *fixed_text) noexcept {
    last_message = fixed_text;
    errno = error;
}

void store_message(std::string_view text) noexcept {
    const bool cut = text.size() >= MESSAGE_BYTES;
    const std::string_view kept = cut ? text.substr(0, MESSAGE_BYTES - 1 - CUT_MARK.size()) : text;
    char *end = std::copy(kept.begin(), kept.end(), composed_message);
    if (cut)
        end = std::copy(CUT_MARK.begin(), CUT_MARK.end(), end);
    *end = '\0';
    last_message = composed_message;
}

// As record_failure, with a message that compose() builds. When there is no
// memory for the message, the failure still reports its own errno, and the
// text of that errno stands in for the message.
template <typename Compose>
void record_composed_failure(int error, Compose compose) noexcept {
    try {
        store_message(compose());
    } catch (const std::bad_alloc &) {
        last_message = strerror(error);
    }
    errno = error;
}

const char *conversion_error_text(int error) {
    switch (error) {
    case EILSEQ:
        return "illegal input sequence";
    case EINVAL:
        return "incomplete character at end of input";
    case E2BIG:
        return "output buffer full";
    case EBADF:
        return "invalid converter";
    default:
        return strerror(error);
    }
}

void record_conversion_failure() {
    const int error = errno;
    record_failure(error, conversion_error_text(error));
}

bool is_codeset_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':' || c == '+';
}

bool valid_codeset_name(std::string_view name) {
    if (name.empty() || name.size() > ICV_CODESET_NAME_MAX || name[0] == '.')
        return false;
    return std::all_of(name.begin(), name.end(), is_codeset_char);
}

// Looks at most one byte past the limit, so that a huge name costs nothing.
bool valid_codeset_name(const char *name) {
    return name != nullptr && valid_codeset_name({name, strnlen(name, ICV_CODESET_NAME_MAX + 1)});
}

// The name for a message: quoted, control bytes spelled out, cut short.
std::string quoted(const char *name) {
    if (name == nullptr)
        return "(null)";
    constexpr size_t SHOWN_MAX = ICV_CODESET_NAME_MAX;
    std::string text = "\"";
    size_t i = 0;
    for (; name[i] != '\0' && i < SHOWN_MAX; ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\\') {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        } else {
            text += static_cast<char>(byte);
        }
    }
    text += '"';
    if (name[i] != '\0')
        text += "...";
    return text;
}

std::string pair_text(const char *tocode, const char *fromcode) {
    return std::string("from ") + fromcode + " to " + tocode;
}

void record_invalid_name(const char *name) {
    record_composed_failure(EINVAL, [name] {
        return "invalid codeset name " + quoted(name) + ": a name is 1 to " +
               std::to_string(ICV_CODESET_NAME_MAX) +
               " letters, digits or \"-_.:+\", not beginning with \".\"";
    });
}

// The pair as the module directory knows it: the canonical names that
// module files are named by, and the flags that the suffixes of the target
// name ask for.
struct resolved_pair {
    std::string from;
    std::string to;
    int suffix_flags = 0;
};

// The longest target name looked at: a codeset name and every suffix.
constexpr size_t TARGET_NAME_MAX = ICV_CODESET_NAME_MAX + 64;

// Both names are checked before anything is built from them; only the
// target name may carry suffixes, and only those that mean something.
bool resolve_names(const char *tocode, const char *fromcode, resolved_pair *pair) {
    if (!valid_codeset_name(fromcode)) {
        record_invalid_name(fromcode);
        return false;
    }
    if (tocode == nullptr) {
        record_invalid_name(tocode);
        return false;
    }
    const size_t length = strnlen(tocode, TARGET_NAME_MAX + 1);
    const target_name target = split_target_name({tocode, length});
    if (length > TARGET_NAME_MAX || !valid_codeset_name(target.codeset)) {
        record_invalid_name(tocode);
        return false;
    }
    if (!target.suffixes_valid) {
        record_composed_failure(EINVAL, [tocode] {
            return "invalid suffix in the codeset name " + quoted(tocode) +
                   ": a target name may end in //IGNORE, //TRANSLIT or both";
        });
        return false;
    }
    pair->from = canonical_codeset(fromcode);
    pair->to = canonical_codeset(target.codeset);
    pair->suffix_flags = static_cast<int>(target.flags);
    return true;
}

// Owns one dlopen of a module; unloading keeps errno as it was.
class module {
  public:
    module() = default;
    module(const module &) = delete;
    module &operator=(const module &) = delete;
    ~module() {
        if (library_ != nullptr) {
            const int saved = errno;
            dlclose(library_);
            errno = saved;
        }
    }

    // Loads the module of the pair (names already checked); false, with the
    // failure recorded, when there is none or it is unusable.
    bool load(const char *tocode, const char *fromcode);

    entry_points fn;

  private:
    template <typename F>
    bool resolve(F &slot, const char *name, const std::string &path);

    void *library_ = nullptr;
};

template <typename F>
bool module::resolve(F &slot, const char *name, const std::string &path) {
    slot = reinterpret_cast<F>(dlsym(library_, name));
    if (slot != nullptr)
        return true;
    record_composed_failure(EINVAL,
                            [&] { return "module " + path + " lacks the entry point " + name; });
    return false;
}

bool module::load(const char *tocode, const char *fromcode) {
    const std::string dir = icv_module_dir();
    const std::string file =
        std::string(fromcode) + PAIR_SEPARATOR + tocode + std::string(MODULE_SUFFIX);
    const std::string path = dir + "/" + file;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        const int error = errno;
        record_composed_failure(EINVAL, [&] {
            return "no conversion " + pair_text(tocode, fromcode) +
                   (error == ENOENT ? " (no module " + file + " in " + dir + ")"
                                    : " (" + path + ": " + strerror(error) + ")");
        });
        return false;
    }
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        const char *why = dlerror();
        record_composed_failure(EINVAL, [&] {
            return "cannot load module " + path + ": " + (why ? why : "unknown error");
        });
        return false;
    }
    return resolve(fn.open, "_icv_open", path) && resolve(fn.open_attr, "_icv_open_attr", path) &&
           resolve(fn.iconvctl, "_icv_iconvctl", path) && resolve(fn.close, "_icv_close", path) &&
           resolve(fn.iconv, "_icv_iconv", path) && resolve(fn.iconvstr, "_icv_iconvstr", path);
}

// Runs an API call, turning an allocation failure into ENOMEM.
template <typename R, typename Body>
R guarded(R failed, Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        record_failure(ENOMEM, "out of memory");
        return failed;
    }
}

bool valid_handle(icv_t cd) {
    if (cd != nullptr && cd != ICV_INVALID)
        return true;
    record_failure(EBADF, conversion_error_text(EBADF));
    return false;
}

// Module names of the directory that stand for a pair, as (from, to).
std::vector<std::pair<std::string, std::string>> pairs_in(DIR *dir) {
    std::vector<std::string> files;
    while (const dirent *entry = readdir(dir))
        files.emplace_back(entry->d_name);
    std::sort(files.begin(), files.end());
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string &file : files) {
        if (file.size() <= MODULE_SUFFIX.size() || !file.ends_with(MODULE_SUFFIX))
            continue;
        const std::string stem = file.substr(0, file.size() - MODULE_SUFFIX.size());
        const size_t separator = stem.find(PAIR_SEPARATOR);
        if (separator == std::string::npos)
            continue;
        std::string from = stem.substr(0, separator);
        std::string to = stem.substr(separator + 1);
        if (valid_codeset_name(from.c_str()) && valid_codeset_name(to.c_str()))
            pairs.emplace_back(std::move(from), std::move(to));
    }
    return pairs;
}

} // namespace

struct icv_converter {
    module mod;
    void *cd = nullptr;
    // //TRANSLIT from the locale, for a Unicode source; null for others.
    std::unique_ptr<locale_transliteration> translit;
};

namespace {

// Suffixes add to the flags; without either the module's own defaults apply.
icv_t open_converter(const char *tocode, const char *fromcode, const int *flags) {
    resolved_pair pair;
    if (!resolve_names(tocode, fromcode, &pair))
        return ICV_INVALID;
    auto converter = std::make_unique<icv_converter>();
    if (!converter->mod.load(pair.to.c_str(), pair.from.c_str()))
        return ICV_INVALID;
    const bool with_flags = flags != nullptr || pair.suffix_flags != 0;
    const int all_flags = (flags != nullptr ? *flags : 0) | pair.suffix_flags;
    converter->cd = with_flags ? converter->mod.fn.open_attr(all_flags, nullptr)
                               : converter->mod.fn.open(nullptr);
    if (converter->cd == MODULE_INVALID_HANDLE) {
        const int error = errno;
        converter.reset();
        record_composed_failure(error, [&] {
            return "cannot open a converter " + pair_text(pair.to.c_str(), pair.from.c_str()) +
                   ": " + strerror(error);
        });
        return ICV_INVALID;
    }
    const entry_points &fn = converter->mod.fn;
    converter->translit.reset(locale_transliteration::for_source(
        {fn.open_attr, fn.iconvctl, fn.close, fn.iconv}, pair.from));
    return converter.release();
}

size_t convert_through_module(icv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                              size_t *outbytesleft) {
    locale_transliteration *translit = cd->translit.get();
    if (translit == nullptr)
        return cd->mod.fn.iconv(cd->cd, inbuf, inbytesleft, outbuf, outbytesleft);
    if (inbuf == nullptr || *inbuf == nullptr) {
        translit->forget_pending();
        return cd->mod.fn.iconv(cd->cd, inbuf, inbytesleft, outbuf, outbytesleft);
    }
    if (!translit->applies(cd->cd))
        return cd->mod.fn.iconv(cd->cd, inbuf, inbytesleft, outbuf, outbytesleft);
    return translit->convert(cd->cd, inbuf, inbytesleft, outbuf, outbytesleft);
}

} // namespace

extern "C" {

icv_t icv_open(const char *tocode, const char *fromcode) {
    return guarded(ICV_INVALID, [&] { return open_converter(tocode, fromcode, nullptr); });
}

icv_t icv_open_attr(const char *tocode, const char *fromcode, int flags) {
    return guarded(ICV_INVALID, [&] { return open_converter(tocode, fromcode, &flags); });
}

size_t icv_conv(icv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
    return guarded(CALL_FAILED, [&] {
        if (!valid_handle(cd))
            return CALL_FAILED;
        const size_t result = convert_through_module(cd, inbuf, inbytesleft, outbuf, outbytesleft);
        if (result == CALL_FAILED)
            record_conversion_failure();
        return result;
    });
}

int icv_ctl(icv_t cd, int request, void *arg) {
    return guarded(-1, [&] {
        if (!valid_handle(cd))
            return -1;
        if (arg == nullptr) {
            record_failure(EINVAL, "icv_ctl needs an argument");
            return -1;
        }
        const int result = cd->mod.fn.iconvctl(cd->cd, request, arg);
        if (result != 0) {
            const int error = errno;
            record_composed_failure(error, [&] {
                return "control request " + std::to_string(request) + ": " + strerror(error);
            });
        }
        return result;
    });
}

int icv_close(icv_t cd) {
    return guarded(-1, [&] {
        if (!valid_handle(cd))
            return -1;
        cd->mod.fn.close(cd->cd);
        delete cd;
        return 0;
    });
}

size_t icv_conv_string(const char *tocode, const char *fromcode, const char *inarray, size_t *inlen,
                       char *outarray, size_t *outlen, int flags) {
    return guarded(CALL_FAILED, [&] {
        resolved_pair pair;
        if (!resolve_names(tocode, fromcode, &pair))
            return CALL_FAILED;
        module mod;
        if (!mod.load(pair.to.c_str(), pair.from.c_str()))
            return CALL_FAILED;
        // The module only reads its input.
        const size_t result = mod.fn.iconvstr(const_cast<char *>(inarray), inlen, outarray, outlen,
                                              flags | pair.suffix_flags);
        if (result == CALL_FAILED)
            record_conversion_failure();
        return result;
    });
}

int icv_list_pairs(void (*fn)(const char *fromcode, const char *tocode, void *arg), void *arg) {
    return guarded(-1, [&] {
        const std::string dir_name = icv_module_dir();
        const std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(dir_name.c_str()), closedir);
        if (dir == nullptr) {
            const int error = errno;
            record_composed_failure(error, [&] {
                return "cannot read the module directory " + dir_name + ": " + strerror(error);
            });
            return -1;
        }
        const auto pairs = pairs_in(dir.get());
        for (const auto &[from, to] : pairs)
            fn(from.c_str(), to.c_str(), arg);
        return 0;
    });
}

const char *icv_module_dir(void) {
    const char *chosen = secure_getenv(ICV_MODULE_PATH_ENV);
    if (chosen == nullptr || *chosen == '\0')
        return icv_builtin_module_dir();
    return chosen;
}

const char *icv_error_message(void) {
    return last_message;
}

} // extern "C"
