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
#include "generic_iconv/generic_iconv.h"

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

static_assert(ICV_CTL_GET_ILLEGAL_LENGTH == CTL_GET_ILLEGAL_LENGTH &&
              ICV_CTL_GET_SUBSTITUTIONS == CTL_GET_SUBSTITUTIONS &&
              ICV_CTL_GET_NON_ID_BYTES == CTL_GET_NON_ID_BYTES &&
              ICV_CTL_SET_NON_ID_STOP == CTL_SET_NON_ID_STOP &&
              ICV_CTL_GET_NON_ID_LENGTH == CTL_GET_NON_ID_LENGTH);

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

// Illegal input that the caller asks to drop is dropped here rather than by
// the module, so that it can be counted: the module then stops at it, and
// the framework steps over it. That needs a module that says how long the
// illegal sequence is and what the stopped call converted non-identically
// (ICV_CTL_GET_ILLEGAL_LENGTH, ICV_CTL_GET_NON_ID_BYTES), as every module on
// the generic engine does; a module of another kind drops uncounted.
struct icv_converter {
    module mod;
    void *cd = nullptr;
    bool reports_stops = false; // the module answers the requests about its stops
    uint32_t flags = 0;         // as the caller set them
    uint64_t dropped_bytes = 0;
    size_t last_non_identical = 0; // of the last icv_conv, for ICV_CTL_GET_NON_ID_BYTES
    // //TRANSLIT from the locale, for a Unicode source; null for others.
    std::unique_ptr<locale_transliteration> translit;
};

namespace {

constexpr uint32_t ILLEGAL_POLICY_FLAGS =
    ICV_FLAG_ILLEGAL_DROP | ICV_FLAG_ILLEGAL_SUBST | ICV_FLAG_ILLEGAL_TO_HEX;

bool drops_here(const icv_converter &cv) {
    return cv.reports_stops && (cv.flags & ICV_FLAG_ILLEGAL_DROP) != 0;
}

int module_flags(const icv_converter &cv) {
    int word = 0;
    cv.mod.fn.iconvctl(cv.cd, ICV_CTL_GET_FLAGS, &word);
    return word;
}

void set_module_flags(const icv_converter &cv, uint32_t flags) {
    int word = static_cast<int>(flags);
    cv.mod.fn.iconvctl(cv.cd, ICV_CTL_SET_FLAGS, &word);
}

// The module is told the caller's flags, but for the drop that the
// framework does itself: it stops at illegal input instead (the drop flag
// wins over the other illegal-input flags, which therefore go too).
void hand_flags_to_module(icv_converter &cv) {
    set_module_flags(cv, drops_here(cv) ? cv.flags & ~ILLEGAL_POLICY_FLAGS : cv.flags);
}

// A count or length that the module reports through a request; 0 when it
// reports none. errno stays as the conversion left it.
size_t module_report(const icv_converter &cv, int request) {
    const int saved = errno;
    size_t value = 0;
    if (cv.mod.fn.iconvctl(cv.cd, request, &value) != 0)
        value = 0;
    errno = saved;
    return value;
}

// The module's conversion, with //TRANSLIT from the locale where that is
// the policy for characters the target lacks. A call that fails has
// *counted_before set to what it converted non-identically before the
// module's last call, whose count the module reports.
size_t convert_through_module(icv_converter &cv, char **inbuf, size_t *inbytesleft, char **outbuf,
                              size_t *outbytesleft, size_t *counted_before) {
    *counted_before = 0;
    locale_transliteration *translit = cv.translit.get();
    if (translit != nullptr && translit->applies(cv.cd))
        return translit->convert(cv.cd, inbuf, inbytesleft, outbuf, outbytesleft, counted_before);
    return cv.mod.fn.iconv(cv.cd, inbuf, inbytesleft, outbuf, outbytesleft);
}

// The module's conversion, with what it converted non-identically kept for
// ICV_CTL_GET_NON_ID_BYTES, also when it fails.
size_t convert_counted(icv_converter &cv, char **inbuf, size_t *inbytesleft, char **outbuf,
                       size_t *outbytesleft) {
    size_t counted_before = 0;
    const size_t result =
        convert_through_module(cv, inbuf, inbytesleft, outbuf, outbytesleft, &counted_before);
    cv.last_non_identical = result != CALL_FAILED
                                ? result
                                : counted_before + module_report(cv, ICV_CTL_GET_NON_ID_BYTES);
    return result;
}

// The module drops the illegal sequence it stopped at: offered the sequence
// alone under its own drop flag, it reads it as its drop reads it, and its
// state moves past it as its drop would move it. A sequence that alone
// reads as a character cut off (a lead whose next byte ended it) is stepped
// over here. False when neither takes the whole sequence.
bool module_drops(icv_converter &cv, char **inbuf, size_t *inbytesleft, size_t length,
                  char **outbuf, size_t *outbytesleft) {
    set_module_flags(cv, cv.flags);
    char *in = *inbuf;
    size_t left = length;
    const size_t result = cv.mod.fn.iconv(cv.cd, &in, &left, outbuf, outbytesleft);
    const bool cut_off = result == CALL_FAILED && errno == EINVAL && left == length;
    hand_flags_to_module(cv);
    if (!cut_off && (result == CALL_FAILED || left != 0))
        return false;
    *inbuf += length;
    *inbytesleft -= length;
    cv.dropped_bytes += length;
    return true;
}

// Converts as the module does with the drop flag, counting what is dropped:
// each call that stops at illegal input is told how long the sequence is,
// and the module drops that much.
size_t convert_dropping(icv_converter &cv, char **inbuf, size_t *inbytesleft, char **outbuf,
                        size_t *outbytesleft) {
    size_t non_identical = 0;
    while (true) {
        const size_t result = convert_counted(cv, inbuf, inbytesleft, outbuf, outbytesleft);
        non_identical += cv.last_non_identical;
        cv.last_non_identical = non_identical;
        if (result != CALL_FAILED)
            return non_identical;
        if (errno != EILSEQ)
            return CALL_FAILED;
        const int error = errno;
        const size_t length = std::min(module_report(cv, ICV_CTL_GET_ILLEGAL_LENGTH), *inbytesleft);
        if (length == 0 || !module_drops(cv, inbuf, inbytesleft, length, outbuf, outbytesleft)) {
            errno = error;
            return CALL_FAILED;
        }
    }
}

// Whether the module answers the requests about its stops: asked once, of
// the fresh handle.
bool reports_stops(const icv_converter &cv) {
    size_t length = 0;
    const int saved = errno;
    const bool answered = cv.mod.fn.iconvctl(cv.cd, ICV_CTL_GET_ILLEGAL_LENGTH, &length) == 0;
    errno = saved;
    return answered;
}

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
    converter->reports_stops = reports_stops(*converter);
    if (converter->reports_stops) {
        converter->flags = static_cast<uint32_t>(module_flags(*converter));
        hand_flags_to_module(*converter);
    }
    const entry_points &fn = converter->mod.fn;
    converter->translit.reset(locale_transliteration::for_source(
        {fn.open_attr, fn.iconvctl, fn.close, fn.iconv}, pair.from));
    return converter.release();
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
        const bool flush = inbuf == nullptr || *inbuf == nullptr;
        if (flush && cd->translit != nullptr)
            cd->translit->forget_pending();
        if (flush)
            cd->last_non_identical = 0;
        const size_t result =
            flush             ? cd->mod.fn.iconv(cd->cd, inbuf, inbytesleft, outbuf, outbytesleft)
            : drops_here(*cd) ? convert_dropping(*cd, inbuf, inbytesleft, outbuf, outbytesleft)
                              : convert_counted(*cd, inbuf, inbytesleft, outbuf, outbytesleft);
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
        // What the last call converted non-identically is the framework's
        // to say: it may have made several calls of the module.
        if (request == ICV_CTL_GET_NON_ID_BYTES && cd->reports_stops) {
            *static_cast<size_t *>(arg) = cd->last_non_identical;
            return 0;
        }
        // The request sees the flags as the caller set them, and what it
        // changes is what the caller set.
        if (cd->reports_stops)
            set_module_flags(*cd, cd->flags);
        const int result = cd->mod.fn.iconvctl(cd->cd, request, arg);
        if (cd->reports_stops) {
            const int error = errno;
            cd->flags = static_cast<uint32_t>(module_flags(*cd));
            hand_flags_to_module(*cd);
            errno = error;
        }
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

int icv_dropped(icv_t cd, uint64_t *bytes) {
    return guarded(-1, [&] {
        if (!valid_handle(cd))
            return -1;
        if (bytes == nullptr) {
            record_failure(EINVAL, "icv_dropped needs somewhere to store the count");
            return -1;
        }
        if (!cd->reports_stops) {
            record_failure(ENOTSUP, "the module does not say how much input it drops");
            return -1;
        }
        *bytes = cd->dropped_bytes;
        return 0;
    });
}

size_t icv_conv_string(const char *tocode, const char *fromcode, const char *inarray, size_t *inlen,
                       char *outarray, size_t *outlen, int flags) {
    return guarded(CALL_FAILED, [&] {
        resolved_pair pair;
        if (!resolve_names(tocode, fromcode, &pair))
            return CALL_FAILED;
        if (pair.suffix_flags & ICV_FLAG_ILLEGAL_DROP) {
            record_failure(EINVAL, "a one-shot string cannot drop illegal input: //IGNORE "
                                   "works with icv_open and icv_conv");
            return CALL_FAILED;
        }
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

int icv_codeset_info(const char *name, icv_codeset *info) {
    return guarded(-1, [&] {
        if (info == nullptr) {
            record_failure(EINVAL, "icv_codeset_info needs somewhere to store what it finds");
            return -1;
        }
        if (name == nullptr || !fill_codeset_info(name, info)) {
            record_composed_failure(
                EINVAL, [name] { return "no codeset goes by the name " + quoted(name); });
            return -1;
        }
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
