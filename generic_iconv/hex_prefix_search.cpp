#include "generic_iconv/hex_prefix_search.h"

#include "generic_iconv/generic_iconv_steps.h"

#include <algorithm>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr inc ASCII_LIMIT = 0x80;

// The prefixes of the flags the handle restores; fewer than two leave the
// rest of the array alone.
size_t restored_prefixes(const generic_iconv_state *st, const uint32_t *prefixes[2]) {
    size_t count = 0;
    if (st->conv_flags & FLAG_ILLEGAL_FROM_HEX)
        prefixes[count++] = st->from_enc->illegal_prefix;
    if (st->conv_flags & FLAG_NON_ID_FROM_HEX)
        prefixes[count++] = st->from_enc->non_id_prefix;
    return count;
}

const char *found_or(const void *found, const char *end) {
    return found != nullptr ? static_cast<const char *>(found) : end;
}

} // namespace

bool hex_prefix_search::can_search(const generic_iconv_state *st, size_t ascii_unit_bytes) {
    if (ascii_unit_bytes == 0 || ascii_unit_bytes > LARGEST_UNIT_BYTES)
        return false;
    const uint32_t *prefixes[2];
    const size_t count = restored_prefixes(st, prefixes);
    for (size_t i = 0; i < count; ++i) {
        if (!std::all_of(prefixes[i], prefixes[i] + PREFIX_CHARACTERS,
                         [](uint32_t c) { return c < ASCII_LIMIT; }))
            return false;
    }
    return count != 0;
}

bool hex_prefix_search::starts_prefix(const char *at) const {
    for (size_t i = 0; i < count_; ++i) {
        const prefix &p = prefixes_[i];
        if (static_cast<size_t>(end_ - at) >= p.len && memcmp(at, p.bytes, p.len) == 0)
            return true;
    }
    return false;
}

#ifdef __SSE2__
namespace {

constexpr size_t BLOCK_BYTES = sizeof(__m128i);

// The places among sixteen where two given bytes stand a unit apart, one
// bit each.
unsigned pair_in_block(const char *at, size_t unit_bytes, __m128i first, __m128i second) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + unit_bytes));
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(here, first), _mm_cmpeq_epi8(next, second))));
}

} // namespace
#endif

// Where the last two characters of a prefix stand ("--" in both of the
// engine's), thirty-two places at a time with SSE2, which every x86-64
// processor has; the place two characters before each is then compared with
// the whole prefix. The search reads every byte of the input under hex
// restoration, so it is kept to a few instructions a block.
const char *hex_prefix_search::find_prefix(const char *at, const char *until) const {
#ifdef __SSE2__
    const size_t unit = unit_bytes_;
    const size_t lead = (PREFIX_CHARACTERS - 2) * unit; // from a prefix to its last two
    const prefix &a = prefixes_[0];
    const prefix &b = prefixes_[count_ - 1];
    const __m128i third_a = _mm_set1_epi8(static_cast<char>(a.bytes[lead]));
    const __m128i fourth_a = _mm_set1_epi8(static_cast<char>(a.bytes[lead + unit]));
    const __m128i third_b = _mm_set1_epi8(static_cast<char>(b.bytes[lead]));
    const __m128i fourth_b = _mm_set1_epi8(static_cast<char>(b.bytes[lead + unit]));
    const bool same_ends =
        a.bytes[lead] == b.bytes[lead] && a.bytes[lead + unit] == b.bytes[lead + unit];
    // Blocks of places from `at`; each reads the bytes from lead to a unit
    // and a block past its place, which the input must hold.
    while (static_cast<size_t>(until - at) >= 2 * BLOCK_BYTES &&
           static_cast<size_t>(end_ - at) >= lead + unit + 2 * BLOCK_BYTES) {
        const char *ends = at + lead;
        unsigned mask = pair_in_block(ends, unit, third_a, fourth_a) |
                        pair_in_block(ends + BLOCK_BYTES, unit, third_a, fourth_a) << BLOCK_BYTES;
        if (!same_ends)
            mask |= pair_in_block(ends, unit, third_b, fourth_b) |
                    pair_in_block(ends + BLOCK_BYTES, unit, third_b, fourth_b) << BLOCK_BYTES;
        for (; mask != 0; mask &= mask - 1) {
            const char *place = at + std::countr_zero(mask);
            if (starts_prefix(place))
                return place;
        }
        at += 2 * BLOCK_BYTES;
    }
#endif
    for (; at < until; ++at) {
        if (starts_prefix(at))
            return at;
    }
    return until;
}

// A prefix cut off by the end of the input is at most its first three
// characters and a character of which only some bytes are there, which is
// shorter than the longest illegal sequence a reader reports.
hex_prefix_search::hex_prefix_search(const generic_iconv_state *st, size_t ascii_unit_bytes,
                                     const char *in, size_t len)
    : unit_bytes_(ascii_unit_bytes), end_(in + len), count_(0), next_prefix_(nullptr),
      searched_until_(nullptr), next_in_tail_(nullptr) {
    const size_t cut_prefix_bytes = (PREFIX_CHARACTERS - 1) * unit_bytes_ + MAX_SPELLED_BYTES;
    tail_ = len > cut_prefix_bytes ? end_ - cut_prefix_bytes : in;
    const uint32_t *prefixes[2];
    count_ = restored_prefixes(st, prefixes);
    for (size_t i = 0; i < count_; ++i) {
        prefix &p = prefixes_[i];
        memset(p.bytes, 0, sizeof p.bytes);
        for (size_t k = 0; k < PREFIX_CHARACTERS; ++k)
            p.bytes[k * unit_bytes_] = static_cast<unsigned char>(prefixes[i][k]);
        p.len = PREFIX_CHARACTERS * unit_bytes_;
    }
}

const char *hex_prefix_search::find_first_character_in_tail(const char *at) const {
    const char *from = std::max(at, tail_);
    const char *first = end_;
    for (size_t i = 0; i < count_; ++i)
        first = std::min(
            first,
            found_or(memchr(from, prefixes_[i].bytes[0], static_cast<size_t>(end_ - from)), end_));
    return first;
}

// Searched so far ahead only, so that the fast path finds the input the
// search has just read still in the cache, and no further than the fast
// path can convert into the room: every character it converts writes a
// byte or more and is no longer than the longest illegal sequence a reader
// reports, so the search reads no byte beyond what the call may need, even
// when the count of input bytes is larger than the input. At the end of
// what it read without finding a place, it reads on.
hex_prefix_search::free_input hex_prefix_search::before_next(const char *at, size_t room) {
    const bool found_nothing_until_here = next_prefix_ == searched_until_ && at == searched_until_;
    if (next_prefix_ == nullptr || next_prefix_ < at || (found_nothing_until_here && at != end_)) {
        const size_t convertible = room > SEARCH_AHEAD_BYTES / MAX_SPELLED_BYTES
                                       ? SEARCH_AHEAD_BYTES
                                       : room * MAX_SPELLED_BYTES;
        searched_until_ = at + std::min(convertible, static_cast<size_t>(end_ - at));
        next_prefix_ = find_prefix(at, searched_until_);
    }
    free_input free = {static_cast<size_t>(next_prefix_ - at), next_prefix_ < searched_until_};
    // The end of the input is near enough for a prefix that it cuts off.
    if (searched_until_ > tail_) {
        if (next_in_tail_ == nullptr || next_in_tail_ < at)
            next_in_tail_ = find_first_character_in_tail(at);
        if (next_in_tail_ < next_prefix_)
            free = {static_cast<size_t>(next_in_tail_ - at), next_in_tail_ < end_};
    }
    return free;
}
