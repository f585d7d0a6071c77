/*
 * Finds a replacement for one character at a time, from a library function shared by all steps and
 * the current locale's table, accepting only what the BIG5-HKSCS writer can encode.
 */
#include "gconv/locale_transliteration.h"

#include "encodings/BIG5-HKSCS2004.h"
#include "locale_translit/locale_translit.h"

#include <algorithm>

namespace {

translit_function library_function = nullptr; // accessed atomically

// One character without a code rejects the whole sequence.
bool big5hk_represents(const uint32_t *chars, size_t n, void *) {
    return std::all_of(chars, chars + n, [](uint32_t c) {
        inc code;
        return big5hk_desc.ucs4_to_inc(&code, &c, sizeof c) > 0;
    });
}

} // namespace

void use_transliteration_library(translit_function library) {
    // Pairs with the acquire load below, since other threads may be converting meanwhile.
    __atomic_store_n(&library_function, library, __ATOMIC_RELEASE);
}

int transliterate_into_big5hk(uint32_t *out, size_t *out_len, const uint32_t *ucs4,
                              size_t ucs4_len) {
    // The engine asks about one character at a time.
    if (ucs4_len != sizeof(uint32_t))
        return 0;
    locale_translit::replacement chosen;
    if (!locale_translit::table::current().choose(
            ucs4[0], __atomic_load_n(&library_function, __ATOMIC_ACQUIRE), big5hk_represents,
            nullptr, &chosen))
        return 0;
    // The length is returned in bytes: two characters give 8.
    std::copy(chosen.chars, chosen.chars + chosen.count, out);
    *out_len = chosen.count * sizeof(uint32_t);
    return 1;
}
