// How often the stand-in transliteration libraries were really loaded and
// unloaded: their constructor and destructor count here, so a load that a
// later unload hides still shows up.
#ifndef TESTS_MODULE_TRANSLIT_COUNTERS_H
#define TESTS_MODULE_TRANSLIT_COUNTERS_H

#include <dlfcn.h>

extern "C" {
extern int translit_standin_loads;
extern int translit_standin_unloads;
}

// Whether the library at `path` is in the process, without loading it.
inline bool is_loaded(const char *path) {
    void *lib = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (lib == nullptr)
        return false;
    dlclose(lib);
    return true;
}

#endif
