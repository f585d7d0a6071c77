/*
 * Adds up what did not come through a conversion as itself and words the result for standard
 * error. A tally_keeper takes figures from the converter after each conversion call and before
 * each flush, and passes the output written to a pattern_counter, which finds the target's
 * replacement character even where two pieces of output share it. Sums from converters of later
 * parts are merged in, and report_tally turns the final copy into messages.
 */
#include "tools/icvconv_tally.h"

#include "framework/icv.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr size_t CALL_FAILED = static_cast<size_t>(-1);

std::string plural(uint64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

const char *was_or_were(uint64_t n) {
    return n == 1 ? "was" : "were";
}

} // namespace

const codeset_row *unicode_form_of(const std::string &name) {
    const codeset_row *row = codeset_named(name);
    return row != nullptr && row->unicode ? row : nullptr;
}

tally_keeper::tally_keeper(const codeset_row *source_form, const codeset_row *target_form)
    : source_form_(source_form) {
    // An empty replacement must not reach pattern_counter, which takes the pattern's size minus
    // one; the counter then stays unset and count_output does nothing.
    if (target_form != nullptr && !target_form->replacement.empty())
        replacement_characters_.emplace(target_form->replacement, target_form->unit_bytes);
}

// A call that fails is asked what it converted before it stopped.
void tally_keeper::count_call(icv_t cd, size_t result) {
    if (source_form_ == nullptr)
        return;
    if (result != CALL_FAILED) {
        tally_.non_identical_bytes += result;
        return;
    }
    // The icv_ctl request may change errno, so the failed call's value is put back for the caller.
    const int error = errno;
    size_t bytes = 0;
    // A call that stops partway, as when the output buffer is full, has still converted input.
    // When the converter refuses the figure, the sum becomes a lower bound.
    if (icv_ctl(cd, ICV_CTL_GET_NON_ID_BYTES, &bytes) == 0)
        tally_.non_identical_bytes += bytes;
    else
        tally_.non_identical_at_least = true;
    errno = error;
}

void tally_keeper::count_output(const char *data, size_t n) {
    if (replacement_characters_)
        replacement_characters_->feed(data, n);
}

void tally_keeper::count_substitutions(icv_t cd) {
    const int error = errno;
    size_t replaced = 0;
    if (icv_ctl(cd, ICV_CTL_GET_SUBSTITUTIONS, &replaced) == 0)
        tally_.substituted += replaced;
    else
        tally_.substituted_at_least = true;
    errno = error;
}

void tally_keeper::add(const conversion_tally &later) {
    // Kept apart from tally_, because tally() overwrites that field with this keeper's own live
    // count before adding the later parts.
    later_replacement_characters_ += later.replacement_characters;
    tally_.substituted += later.substituted;
    tally_.substituted_at_least |= later.substituted_at_least;
    tally_.non_identical_bytes += later.non_identical_bytes;
    tally_.non_identical_at_least |= later.non_identical_at_least;
}

conversion_tally tally_keeper::tally() const {
    conversion_tally tally = tally_;
    if (replacement_characters_)
        tally.replacement_characters = replacement_characters_->count();
    tally.replacement_characters += later_replacement_characters_;
    return tally;
}

// The anchor is the first byte that is not 0: 2 for 00 00 FF FD. For a pattern of zeros the search
// gives npos and min picks the last byte. A unit of 0 becomes 1, as aligned() divides by it.
pattern_counter::pattern_counter(std::string_view pattern, size_t unit)
    : pattern_(pattern), unit_(unit == 0 ? 1 : unit),
      anchor_(std::min(pattern.find_first_not_of('\0'), pattern.size() - 1)) {}

void pattern_counter::feed(const char *data, size_t n) {
    const size_t keep = pattern_.size() - 1;
    // Matches that begin in the tail of earlier pieces.
    const std::string joint = tail_ + std::string(data, std::min(n, keep));
    const uint64_t joint_start = fed_ - tail_.size();
    // Only starts inside the tail count here, so the loop below cannot count the same match again.
    // With EF BF held and BD arriving, the joint string matches at 0.
    for (size_t i = 0; i < tail_.size() && i + pattern_.size() <= joint.size(); ++i) {
        if (aligned(joint_start + i) && joint.compare(i, pattern_.size(), pattern_) == 0)
            ++count_;
    }
    // Matches within this piece. The pattern's first byte that is not 0 is
    // rare in text (FD, FF or EF), so looking for it alone skips most of the
    // piece quickly.
    const char *at = data + anchor_;
    const char *end = data + n;
    while (at < end) {
        const void *found = memchr(at, pattern_[anchor_], static_cast<size_t>(end - at));
        if (found == nullptr)
            break;
        const char *match = static_cast<const char *>(found) - anchor_;
        // A match cut by the end of the piece is left to the tail and the next call; later finds
        // would lie even nearer the end.
        if (static_cast<size_t>(end - match) < pattern_.size())
            break;
        // Alignment goes by the offset in the whole stream, so pieces of odd length do no harm.
        // With a unit of 2, FF FD at offset 3 is the end of one unit and the start of another, and
        // is not counted.
        if (aligned(fed_ + static_cast<uint64_t>(match - data)) &&
            memcmp(match, pattern_.data(), pattern_.size()) == 0)
            ++count_;
        at = match + anchor_ + 1;
    }
    // Pieces shorter than the pattern add to the tail: max keeps the subtraction from wrapping
    // while fewer than keep bytes have been fed.
    tail_ = (tail_ + std::string(data, n)).substr(std::max(tail_.size() + n, keep) - keep);
    fed_ += n;
}

std::string non_identical_fate(uint32_t flags) {
    // The order decides when several flags are set: dropping wins over hex, and hex over
    // transliteration.
    if (flags & ICV_FLAG_NON_ID_DROP)
        return "dropped";
    if (flags & ICV_FLAG_NON_ID_TO_HEX)
        return "written as NI--XX";
    if (flags & ICV_FLAG_NON_ID_TRANSLIT)
        return "transliterated, or replaced by \"?\" where there is no transliteration";
    return "replaced by \"?\"";
}

void report_tally(const conversion_tally &tally, const codeset_row *source,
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
    if (source != nullptr && source->unit_bytes == source->max_character_bytes) {
        // With 4-byte characters, 12 bytes are reported as 3 characters.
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
