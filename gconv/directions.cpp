#include "gconv/directions.h"

#include "encodings/BIG5-HKSCS2004.h"
#include "encodings/UCS-4.h"
#include "encodings/UTF-8.h"
#include "encodings/big5hk_compositions.h"
#include "encodings/codesets.h"
#include "gconv/stopping_target.h"
#include "generic_iconv/fast_path.h"
#include "modules/BIG5-HKSCS2004_to_UCS-4LE_fast_path.h"
#include "modules/BIG5-HKSCS2004_to_UTF-8_fast_path.h"
#include "modules/UCS-4LE_to_BIG5-HKSCS2004_fast_path.h"

#include <gconv.h>

// The bulk routes of the modules BIG5-HKSCS2004%UCS-4LE,
// BIG5-HKSCS2004%UTF-8 and UCS-4LE%BIG5-HKSCS2004 serve the same pairs of
// descriptors here. The one into BIG5-HKSCS serves the stopping target too:
// it writes only characters that have a code, as big5hk_desc writes them,
// and leaves the rest to the plain route, where the stopping writer stops.
extern const fast_path generic_iconv_fast_paths[] = {
    {&big5hk_desc, &ucs4le_desc, big5hk_to_ucs4le_fast_path, nullptr},
    {&big5hk_desc, &utf8_desc, big5hk_to_utf8_fast_path, nullptr},
    {&ucs4le_desc, &big5hk_desc, ucs4le_to_big5hk_fast_path, big5hk_compositions},
    {&ucs4le_desc, &big5hk_stopping_desc, ucs4le_to_big5hk_fast_path, big5hk_compositions},
    {nullptr, nullptr, nullptr, nullptr},
};

namespace {

// The C library's buffer sizing, from the codesets' rows: the shortest
// character is one unit.
int fewest_bytes(const char *codeset) {
    return static_cast<int>(codeset_named(codeset)->unit_bytes);
}

int most_bytes(const char *codeset) {
    return static_cast<int>(codeset_named(codeset)->max_character_bytes);
}

// A letter and its mark, read as one character.
constexpr int CHARACTERS_COMPOSED_MAX = 2;

} // namespace

// Every character of BIG5-HKSCS:2004 has a UCS-4 value: nothing is
// unrepresentable on the way into the internal form.
const direction big5hk_to_internal = {
    .from = &big5hk_desc,
    .to = &ucs4le_desc,
    .to_stopping = &ucs4le_desc,
    .composition = nullptr,
    .composition_len = 0,
    .from_internal = false,
    .min_needed_from = fewest_bytes(ADAPTER_CODESET),
    .max_needed_from = most_bytes(ADAPTER_CODESET),
    .min_needed_to = fewest_bytes("UCS-4LE"),
    .max_needed_to = most_bytes("UCS-4LE"),
};

// The same values written as UTF-8 in one step, where each has a form too:
// a character beyond the first plane takes four bytes.
const direction big5hk_to_utf8 = {
    .from = &big5hk_desc,
    .to = &utf8_desc,
    .to_stopping = &utf8_desc,
    .composition = nullptr,
    .composition_len = 0,
    .from_internal = false,
    .min_needed_from = fewest_bytes(ADAPTER_CODESET),
    .max_needed_from = most_bytes(ADAPTER_CODESET),
    .min_needed_to = fewest_bytes("UTF-8"),
    .max_needed_to = most_bytes("UTF-8"),
};

// A letter and its mark are read as one character. A transliteration may
// write more than a character's bytes; it then waits for room like any
// character that does not fit.
const direction internal_to_big5hk = {
    .from = &ucs4le_desc,
    .to = &big5hk_desc,
    .to_stopping = &big5hk_stopping_desc,
    .composition = big5hk_compositions,
    .composition_len = big5hk_compositions_len,
    .from_internal = true,
    .min_needed_from = fewest_bytes("UCS-4LE"),
    .max_needed_from = CHARACTERS_COMPOSED_MAX * most_bytes("UCS-4LE"),
    .min_needed_to = fewest_bytes(ADAPTER_CODESET),
    .max_needed_to = most_bytes(ADAPTER_CODESET),
};

call_policy policy_for(const direction &d, int step_flags) {
    const bool ignoring = (step_flags & __GCONV_IGNORE_ERRORS) != 0;
    if (d.from_internal && (step_flags & __GCONV_TRANSLIT) != 0)
        return {d.to, FLAG_NON_ID_TRANSLIT, ignoring};
    if (ignoring)
        return {d.to, FLAG_NON_ID_DROP, true};
    return {d.to_stopping, 0, false};
}
