/*
 * Backs the end-of-run report on characters that did not come through as themselves. A table row
 * describes a Unicode codeset: its bytes for U+FFFD, its character size, and a function that tells
 * where a buffer can be cut between characters. The pattern and unit size suit pattern_counter,
 * which must be fed a stream's pieces in order because it carries a tail and a running offset from
 * call to call. The resulting counts reach report_tally in a conversion_tally, and it turns the
 * nonzero ones into lines on standard error.
 */
#include "tools/icvconv_tally.h"

#include "framework/icv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr size_t UCS4_BYTES = 4;
constexpr size_t UTF8_LONGEST = 4;

size_t whole_ucs4_characters(const char *, size_t n) {
    return n - n % UCS4_BYTES;
}

bool is_utf8_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Judges by the lead byte's range alone and validates nothing: F8 also gives 4, and a stray
// continuation byte gives 1.
size_t utf8_sequence_length(unsigned char lead) {
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// Only a lead byte within the last three bytes whose sequence runs past the
// end is cut off; whatever else is there, legal or not, the converter
// judges on its own.
size_t whole_utf8_characters(const char *data, size_t n) {
    // For a buffer ending in E2 82, back 1 skips 82 and back 2 finds E2, which needs 3 bytes, so
    // the result is n - 2. Three continuation bytes in a row end the loop, since even a four-byte
    // sequence would be complete by then.
    for (size_t back = 1; back <= UTF8_LONGEST - 1 && back <= n; ++back) {
        const auto byte = static_cast<unsigned char>(data[n - back]);
        if (is_utf8_continuation(byte))
            continue;
        return utf8_sequence_length(byte) > back ? n - back : n;
    }
    return n;
}

// The UCS-4LE pattern needs its explicit length because it contains zero bytes, at which a plain
// literal would end after two.
const unicode_form UNICODE_FORMS[] = {
    {"UCS-4LE", std::string_view("\xFD\xFF\x00\x00", 4), UCS4_BYTES, whole_ucs4_characters},
    {"UTF-8", "\xEF\xBF\xBD", 0, whole_utf8_characters},
};

std::string plural(uint64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

const char *was_or_were(uint64_t n) {
    return n == 1 ? "was" : "were";
}

} // namespace

const unicode_form *unicode_form_of(const char *canonical_name) {
    for (const unicode_form &form : UNICODE_FORMS) {
        if (strcasecmp(form.name, canonical_name) == 0)
            return &form;
    }
    return nullptr;
}

// A unit of 0, for characters of varying size, becomes 1, so every offset counts as aligned and
// the modulo never divides by zero. The pattern must not be empty, as feed() subtracts 1 from its
// size.
pattern_counter::pattern_counter(std::string_view pattern, size_t unit)
    : pattern_(pattern), unit_(unit == 0 ? 1 : unit) {}

void pattern_counter::feed(const char *data, size_t n) {
    const size_t keep = pattern_.size() - 1;
    // Matches that begin in the tail of earlier pieces.
    const std::string joint = tail_ + std::string(data, std::min(n, keep));
    const uint64_t joint_start = fed_ - tail_.size();
    // The tail is shorter than the pattern, so a match starting in it must reach into the new
    // piece and cannot have been counted before. With EF BF held and BD arriving, i = 0 matches.
    for (size_t i = 0; i < tail_.size() && i + pattern_.size() <= joint.size(); ++i) {
        if (aligned(joint_start + i) && joint.compare(i, pattern_.size(), pattern_) == 0)
            ++count_;
    }
    // Matches within this piece. The pattern's first byte is rare in text
    // (FD and EF), so looking for it alone skips most of the piece quickly.
    const char *at = data;
    const char *end = data + n;
    while (const void *found = memchr(at, pattern_[0], static_cast<size_t>(end - at))) {
        const auto *match = static_cast<const char *>(found);
        // A match cut off here is left to the next call, which finds it through the tail.
        if (static_cast<size_t>(end - match) < pattern_.size())
            break;
        if (aligned(fed_ + static_cast<uint64_t>(match - data)) &&
            memcmp(match, pattern_.data(), pattern_.size()) == 0)
            ++count_;
        at = match + 1;
    }
    // Keeps the last pattern_.size() - 1 bytes, or everything while fewer have been fed, so pieces
    // shorter than the pattern still add up.
    tail_ = (tail_ + std::string(data, n)).substr(std::max(tail_.size() + n, keep) - keep);
    fed_ += n;
}

// The order of the tests decides when several flags are set: dropping wins over hex, and hex over
// transliteration.
std::string non_identical_fate(uint32_t flags) {
    if (flags & ICV_FLAG_NON_ID_DROP)
        return "dropped";
    if (flags & ICV_FLAG_NON_ID_TO_HEX)
        return "written as NI--XX";
    if (flags & ICV_FLAG_NON_ID_TRANSLIT)
        return "transliterated, or replaced by \"?\" where there is no transliteration";
    return "replaced by \"?\"";
}

void report_tally(const conversion_tally &tally, const unicode_form *source,
                  const std::string &target_name, uint32_t flags) {
    if (tally.replacement_characters != 0)
        fprintf(stderr, "icvconv: U+FFFD written for %s that the table maps to it\n",
                plural(tally.replacement_characters, "code", "codes").c_str());
    if (tally.substituted != 0)
        fprintf(
            stderr, "icvconv: %s%s %s replaced by the replacement character\n",
            tally.substituted_at_least ? "at least " : "",
            plural(tally.substituted, "illegal input sequence", "illegal input sequences").c_str(),
            was_or_were(tally.substituted));
    if (tally.non_identical_bytes == 0)
        return;
    const char *at_least = tally.non_identical_at_least ? "at least " : "";
    const std::string fate = non_identical_fate(flags);
    // A count of input bytes says how many characters only where every
    // character has the same size.
    if (source != nullptr && source->unit_bytes != 0) {
        // With 4-byte units, 12 bytes are reported as 3 characters.
        const uint64_t n = tally.non_identical_bytes / source->unit_bytes;
        fprintf(stderr, "icvconv: %s%s that %s lacks %s %s\n", at_least,
                plural(n, "character", "characters").c_str(), target_name.c_str(), was_or_were(n),
                fate.c_str());
        return;
    }
    fprintf(stderr, "icvconv: characters that %s lacks (%s%s) were %s\n", target_name.c_str(),
            at_least, plural(tally.non_identical_bytes, "byte of input", "bytes of input").c_str(),
            fate.c_str());
}
