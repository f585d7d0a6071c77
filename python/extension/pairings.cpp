/*
 * Holds the conversion pairs that can be looked up: a generated table, searched by canonical
 * names, and two pairs built here for the codec. Those two differ from the ordinary ones in what
 * happens at a character that cannot be converted. The codec asks by enum value and gets either a
 * table entry or one of the two.
 */
#include "python/extension/pairings.h"

#include "encodings/BIG5-HKSCS2004.h"
#include "encodings/UCS-4.h"
#include "encodings/big5hk_compositions.h"
#include "gconv/stopping_target.h"

#include <cstdint>

// Generated from the manifest (module_pairings.cpp.in).
extern const pairing MODULE_PAIRINGS[];
extern const size_t MODULE_PAIRING_COUNT;

namespace {

constexpr uint32_t PYTHON_REPLACEMENT_CHARACTER[] = {0xFFFD};

// ucs4le_desc is constant-initialised, so this copy, made when the
// extension is loaded, always sees it complete.
encoding_desc with_python_replacement(const encoding_desc &target) {
    // Works on a copy, so the shared descriptor keeps its own replacement for the ordinary pairs.
    encoding_desc d = target;
    d.non_id_chars = PYTHON_REPLACEMENT_CHARACTER;
    // The length is in bytes: 4 for the one character.
    d.non_id_chars_len = sizeof(PYTHON_REPLACEMENT_CHARACTER);
    return d;
}

// Canonical names, ending in a null character where the pairings point at
// them.
constexpr std::string_view CODEC_CODESET = "BIG5-HKSCS2004";
constexpr std::string_view CODE_POINTS = "UCS-4LE";

} // namespace

const encoding_desc ucs4le_replacing_desc = with_python_replacement(ucs4le_desc);

namespace {

const pairing BIG5HK_TO_UCS4LE_REPLACING = {
    .from = CODEC_CODESET.data(),
    .to = CODE_POINTS.data(),
    .from_enc = &big5hk_desc,
    .to_enc = &ucs4le_replacing_desc,
    .setup = nullptr,
    .stops_at_unrepresentable = false,
};
const pairing UCS4LE_TO_BIG5HK_STOPPING = {
    .from = CODE_POINTS.data(),
    .to = CODEC_CODESET.data(),
    .from_enc = &ucs4le_desc,
    .to_enc = &big5hk_stopping_desc,
    .setup = compose_big5hk_sequences,
    .stops_at_unrepresentable = true,
};

} // namespace

std::span<const pairing> module_pairings() {
    return {MODULE_PAIRINGS, MODULE_PAIRING_COUNT};
}

// Compares the names exactly, so aliases must be made canonical first. The result points into the
// table and stays valid.
const pairing *module_pairing(std::string_view from, std::string_view to) {
    for (const pairing &p : module_pairings()) {
        if (from == p.from && to == p.to)
            return &p;
    }
    return nullptr;
}

const pairing &pairing_of(codec_pairing which) {
    // python/CMakeLists.txt makes sure that the manifest has both.
    static const pairing &decoding = *module_pairing(CODEC_CODESET, CODE_POINTS);
    // Each lookup runs once, at the first call, and later calls reuse the reference.
    static const pairing &encoding = *module_pairing(CODE_POINTS, CODEC_CODESET);
    switch (which) {
    case codec_pairing::big5hk_to_ucs4le:
        return decoding;
    case codec_pairing::ucs4le_to_big5hk:
        return encoding;
    case codec_pairing::big5hk_to_ucs4le_replacing:
        return BIG5HK_TO_UCS4LE_REPLACING;
    case codec_pairing::ucs4le_to_big5hk_stopping:
        return UCS4LE_TO_BIG5HK_STOPPING;
    }
    return decoding;
}
