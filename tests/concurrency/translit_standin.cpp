// A stand-in for the transliteration library, so that every open of the
// module loads a library and every close unloads it. The module's pair never
// has input that the target cannot represent, so the engine looks the
// function up but never calls it; it answers "no transliteration".
#include <cstddef>
#include <cstdint>

extern "C" int transliterate(uint32_t *, size_t *out_len, const uint32_t *, size_t) {
    *out_len = 0;
    return 0;
}
