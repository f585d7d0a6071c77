// The stand-in transliteration library (see translit_standin.h).
#include "tests/support/translit_standin.h"

#include <cstddef>

extern "C" {
// Weak, so that the library also loads into a program that does not define the counters. Their
// addresses are then null, which the constructor and destructor test before they count.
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

extern "C" {

uint32_t standin_last_ucs4 = 0;
size_t standin_last_ucs4_len = 0;

#ifndef STANDIN_WITHOUT_TRANSLITERATE
int transliterate(uint32_t *out, size_t *out_len, const uint32_t *ucs4, size_t ucs4_len) {
    using namespace translit_script;
    // Recorded before the switch, so that a character without a transliteration is noted too. ucs4
    // must hold at least one value.
    standin_last_ucs4 = ucs4[0];
    standin_last_ucs4_len = ucs4_len;
    switch (ucs4[0]) {
    case GIVES_XY:
        out[0] = 'x';
        out[1] = 'y';
        *out_len = 2 * sizeof(uint32_t);
        return 1;
    case LOCALES_SPELL_TOO:
        out[0] = 'x';
        *out_len = sizeof(uint32_t);
        return 1;
    case GIVES_NOTHING:
        *out_len = 0;
        return 1;
    case GIVES_UNREPRESENTABLE:
        out[0] = 'x';
        out[1] = 0xA4FF;
        *out_len = 2 * sizeof(uint32_t);
        return 1;
    // Only 8 bytes of out are written here, far fewer than the 1048576 reported.
    case CLAIMS_HUGE_LENGTH:
        out[0] = 'x';
        out[1] = 'y';
        *out_len = size_t{1} << 20;
        return 1;
    // 6 bytes are one UCS-4 value and half of the next.
    case CLAIMS_SPLIT_CHARACTER:
        out[0] = 'x';
        out[1] = 'y';
        *out_len = 6;
        return 1;
    default:
        return 0;
    }
}
#endif
}
