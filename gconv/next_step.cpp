#include "gconv/next_step.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <optional>

namespace {

constexpr const char *STEP_FUNCTION_NAME = "gconv";
constexpr unsigned WORD_BITS = sizeof(uintptr_t) * CHAR_BIT;

// A step's mangled function is its address combined with a secret of the
// process by exclusive or, then rotated left by a number of bits that
// depends on the processor (none on some).
struct mangling {
    unsigned rotation;
    uintptr_t secret;

    uintptr_t demangle(uintptr_t stored) const { return rotate_right(stored, rotation) ^ secret; }

    static uintptr_t rotate_right(uintptr_t v, unsigned bits) {
        return bits == 0 ? v : (v >> bits) | (v << (WORD_BITS - bits));
    }
};

template <typename F>
uintptr_t address_of(F *f) {
    return reinterpret_cast<uintptr_t>(f);
}

// The adapter's own step holds its three entry points mangled, and the
// adapter knows them: each rotation gives the secret from one of them, and
// only the right one turns the other two back into theirs as well. A
// record that holds them in no such form (a chain built by hand) has none.
std::optional<mangling> mangling_of(const __gconv_step *own_step, const own_functions &own) {
    for (unsigned rotation = 0; rotation < WORD_BITS; ++rotation) {
        const uintptr_t secret =
            mangling::rotate_right(address_of(own_step->__fct), rotation) ^ address_of(own.fct);
        const mangling m{rotation, secret};
        if (m.demangle(address_of(own_step->__init_fct)) == address_of(own.init) &&
            m.demangle(address_of(own_step->__end_fct)) == address_of(own.end))
            return m;
    }
    return std::nullopt;
}

// The address is the start of a function named gconv that a loaded object
// exports: a converter module's conversion function.
bool is_loaded_step_function(uintptr_t address) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(address), &info) == 0 || info.dli_sname == nullptr)
        return false;
    return address_of(info.dli_saddr) == address && strcmp(info.dli_sname, STEP_FUNCTION_NAME) == 0;
}

__gconv_fct demangled_function(const __gconv_step *step, const own_functions &own) {
    const std::optional<mangling> m = mangling_of(step, own);
    if (!m)
        return nullptr;
    const uintptr_t fct = m->demangle(address_of((step + 1)->__fct));
    return is_loaded_step_function(fct) ? reinterpret_cast<__gconv_fct>(fct) : nullptr;
}

// The module is already loaded: it is the one the C library took the step
// from, and this only takes another reference to it for the look-up.
__gconv_fct look_up_in_module(const char *module_name) {
    if (module_name == nullptr)
        return nullptr;
    void *module = dlopen(module_name, RTLD_LAZY | RTLD_NOLOAD);
    if (module == nullptr)
        return nullptr;
    auto *fct = reinterpret_cast<__gconv_fct>(dlsym(module, STEP_FUNCTION_NAME));
    dlclose(module);
    return fct;
}

} // namespace

__gconv_fct next_step_function(const __gconv_step *step, const own_functions &own,
                               step_record *record) {
    const __gconv_step *next = step + 1;
    if (next->__shlib_handle == nullptr)
        return next->__fct;
    // Every thread that finds it missing finds the same function.
    __gconv_fct fct = __atomic_load_n(&record->next_function, __ATOMIC_ACQUIRE);
    if (fct != nullptr)
        return fct;
    fct = demangled_function(step, own);
    if (fct == nullptr)
        fct = look_up_in_module(next->__modname);
    __atomic_store_n(&record->next_function, fct, __ATOMIC_RELEASE);
    return fct;
}
