// A stand-in for the transliteration library: it spells the euro sign as
// "EUR" and knows nothing else.
#include <cstddef>
#include <cstdint>

extern "C" int transliterate(uint32_t *out, size_t *out_len, const uint32_t *ucs4, size_t) {
    if (ucs4[0] != 0x20AC)
        return 0;
    out[0] = 'E';
    out[1] = 'U';
    out[2] = 'R';
    *out_len = 3 * sizeof(uint32_t);
    return 1;
}
