#include "python/extension/pairings.h"

#include "encodings/BIG5-HKSCS2004.h"
#include "encodings/UCS-4.h"
#include "encodings/UTF-8.h"
#include "encodings/big5hk_compositions.h"
#include "gconv/stopping_target.h"
#include "generic_iconv/fast_path.h"
#include "modules/BIG5-HKSCS2004_to_UCS-4LE_fast_path.h"
#include "modules/BIG5-HKSCS2004_to_UTF-8_fast_path.h"
#include "modules/UCS-4LE_to_BIG5-HKSCS2004_fast_path.h"
#include "modules/UTF-8_to_BIG5-HKSCS2004_fast_path.h"

namespace {

constexpr uint32_t PYTHON_REPLACEMENT_CHARACTER[] = {0xFFFD};

// ucs4le_desc is constant-initialised, so this copy, made when the
// extension is loaded, always sees it complete.
encoding_desc with_python_replacement(const encoding_desc &target) {
    encoding_desc d = target;
    d.non_id_chars = PYTHON_REPLACEMENT_CHARACTER;
    d.non_id_chars_len = sizeof(PYTHON_REPLACEMENT_CHARACTER);
    return d;
}

const encoding_desc ucs4le_replacing_desc = with_python_replacement(ucs4le_desc);

// In the order of pairing_id.
const pairing PAIRINGS[PAIRING_COUNT] = {
    {"BIG5-HKSCS2004", "UCS-4LE", &big5hk_desc, &ucs4le_desc, nullptr, 0, false},
    {"BIG5-HKSCS2004", "UTF-8", &big5hk_desc, &utf8_desc, nullptr, 0, false},
    {"UCS-4LE", "BIG5-HKSCS2004", &ucs4le_desc, &big5hk_desc, big5hk_compositions,
     big5hk_compositions_len, false},
    {"UTF-8", "BIG5-HKSCS2004", &utf8_desc, &big5hk_desc, big5hk_compositions,
     big5hk_compositions_len, false},
    {"BIG5-HKSCS2004", "UCS-4LE", &big5hk_desc, &ucs4le_replacing_desc, nullptr, 0, false},
    {"UCS-4LE", "BIG5-HKSCS2004", &ucs4le_desc, &big5hk_stopping_desc, big5hk_compositions,
     big5hk_compositions_len, true},
};

constexpr pairing_id MODULE_PAIRINGS[] = {
    pairing_id::big5hk_to_ucs4le,
    pairing_id::big5hk_to_utf8,
    pairing_id::ucs4le_to_big5hk,
    pairing_id::utf8_to_big5hk,
};

} // namespace

// The modules' fast paths serve the codec's own targets too: the U+FFFD
// target writes characters exactly as ucs4le_desc does, and the stopping
// target as big5hk_desc does, each differing only in what takes the place
// of a character the fast path leaves to the plain route.
extern const fast_path generic_iconv_fast_paths[] = {
    {&big5hk_desc, &ucs4le_desc, big5hk_to_ucs4le_fast_path, nullptr},
    {&big5hk_desc, &ucs4le_replacing_desc, big5hk_to_ucs4le_fast_path, nullptr},
    {&big5hk_desc, &utf8_desc, big5hk_to_utf8_fast_path, nullptr},
    {&ucs4le_desc, &big5hk_desc, ucs4le_to_big5hk_fast_path, big5hk_compositions},
    {&ucs4le_desc, &big5hk_stopping_desc, ucs4le_to_big5hk_fast_path, big5hk_compositions},
    {&utf8_desc, &big5hk_desc, utf8_to_big5hk_fast_path, big5hk_compositions},
    {nullptr, nullptr, nullptr, nullptr},
};

const pairing &pairing_of(pairing_id id) {
    return PAIRINGS[static_cast<size_t>(id)];
}

bool module_pairing(std::string_view from, std::string_view to, pairing_id *id) {
    for (pairing_id candidate : MODULE_PAIRINGS) {
        const pairing &p = pairing_of(candidate);
        if (from == p.from && to == p.to) {
            *id = candidate;
            return true;
        }
    }
    return false;
}
