// A stand-in for the transliteration library. It counts its loads and
// unloads in counters of the program that loads it, when the program has
// them; built with STANDIN_EXPORTS_TRANSLITERATE it also exports the
// function the engine looks up.
#include <cstddef>
#include <cstdint>

extern "C" {
__attribute__((weak)) extern int translit_standin_loads;
__attribute__((weak)) extern int translit_standin_unloads;
}

namespace {

__attribute__((constructor)) void count_load() {
    if (&translit_standin_loads != nullptr)
        ++translit_standin_loads;
}

__attribute__((destructor)) void count_unload() {
    if (&translit_standin_unloads != nullptr)
        ++translit_standin_unloads;
}

} // namespace

#ifdef STANDIN_EXPORTS_TRANSLITERATE
// Knows no transliteration: the engine's own fallback then applies.
extern "C" int transliterate(uint32_t *, size_t *, const uint32_t *, size_t) {
    return 0;
}
#endif
