#include "gconv/next_step.h"

#include <dlfcn.h>

namespace {

constexpr const char *STEP_FUNCTION_NAME = "gconv";

// The module is already loaded: it is the one the C library took the step
// from, and this only takes another reference to it for the look-up.
__gconv_fct look_up_in_module(const char *module_name) {
    void *module = dlopen(module_name, RTLD_LAZY | RTLD_NOLOAD);
    if (module == nullptr)
        return nullptr;
    auto *fct = reinterpret_cast<__gconv_fct>(dlsym(module, STEP_FUNCTION_NAME));
    dlclose(module);
    return fct;
}

} // namespace

__gconv_fct next_step_function(const __gconv_step *step, step_record *record) {
    const __gconv_step *next = step + 1;
    if (next->__shlib_handle == nullptr)
        return next->__fct;
    // Every thread that finds it missing looks up the same function.
    __gconv_fct fct = __atomic_load_n(&record->next_function, __ATOMIC_ACQUIRE);
    if (fct != nullptr)
        return fct;
    fct = look_up_in_module(next->__modname);
    __atomic_store_n(&record->next_function, fct, __ATOMIC_RELEASE);
    return fct;
}
