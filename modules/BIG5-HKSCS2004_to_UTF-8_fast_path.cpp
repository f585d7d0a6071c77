// The bulk route of BIG5-HKSCS:2004 into UTF-8, for x86-64. Runs of ASCII
// are copied a block at a time (32 bytes with AVX2, 16 with SSE2); other
// text is converted thirty-two characters at a time, found among the next
// sixty-four bytes from their high bits, each character, ASCII or two-byte,
// looked up in a dense table of UTF-8 forms; without AVX2 each form is
// stored as a word in turn, with AVX2 a window's forms are closed up four at
// a time by byte shuffles. It converts exactly the characters the
// plain route would convert with nothing for the policies to do, and leaves
// the rest to the plain route: illegal and unmapped codes, a lead byte at
// the end of the input, a character without room, a NUL in string mode, and
// any NUL among the characters of a window walked from its starts, whose
// test for a stop looks at the looked-up form alone. Outside string mode
// the ASCII blocks and the last bytes, which are converted a character at a
// time once the input or room left is too short for a window, convert a NUL
// as any ASCII byte.
#include "modules/BIG5-HKSCS2004_to_UTF-8_fast_path.h"
#include "encodings/big5hk_utf8_dense_index.h"
#include "modules/ascii_blocks.h"
#include "modules/big5hk_window_keys.h"
#include "modules/big5hk_windows.h"
#include "modules/fast_path_converter.h"
#include "modules/fast_path_cursor.h"
#include "modules/fast_path_kernel.h"
#include "modules/packed_utf8_groups.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

using fast_path::cursor;

// A window's walk converts exactly its first thirty-two characters (a
// window of sixty-four bytes holds at least that many), so that how many it
// takes is never a branch to predict: the next window starts where the
// thirty-third would. Its characters all end inside the window, because a
// lead at the last byte is always the thirty-third start or later.
constexpr size_t CHARACTERS_A_WINDOW = BIG5HK_WINDOW_BYTES / 2;
// No character's UTF-8 form is longer than four bytes.
constexpr ptrdiff_t WINDOW_OUTPUT_BYTES = CHARACTERS_A_WINDOW * 4;
constexpr size_t WORD_BYTES = sizeof(uint32_t);

FAST_INLINE uint32_t packed_form(const unsigned char *at) {
    return big5hk_utf8_dense_index[big5hk_dense_slot(at[0], at[1])];
}

// A window's forms go straight into the output, each stored as a whole
// word, whose bytes past the form's end the next forms overwrite. No byte
// past the window's last form may be touched, not even to be put back: it
// may lie beyond the caller's buffer, whose count can claim more than it
// holds. A word stored at a form reaches at most three bytes past it, which
// the next three forms, of one byte at least each, always cover; so each
// form is stored only once the three after it are known to be forms, and
// the window's last three are stored where their words end inside the
// output.
constexpr size_t FORMS_HELD_BACK = WORD_BYTES - 1;

// A form and where it goes in the window's output.
struct placed_form {
    uint32_t form;
    uint32_t offset;
};

FAST_INLINE void store_word(unsigned char *to, uint32_t word) {
    memcpy(to, &word, WORD_BYTES);
}

// A form's bytes and no more: a form of two to four bytes as its first two
// and its last two, which overlap where it has fewer than four; no call of
// memcpy, whose length would not be known.
FAST_INLINE void store_exactly(unsigned char *to, uint32_t form) {
    const size_t bytes = packed_utf8_length(form);
    if (bytes == 1) {
        *to = static_cast<unsigned char>(form);
        return;
    }
    const auto first_two = static_cast<uint16_t>(form);
    const auto last_two = static_cast<uint16_t>(form >> (8 * (bytes - 2)));
    memcpy(to, &first_two, sizeof(first_two));
    memcpy(to + bytes - 2, &last_two, sizeof(last_two));
}

// The output of a window that stops at one of its first four characters,
// for the plain route: the forms still held back before it, each exactly.
[[gnu::noinline]] void store_held_forms(unsigned char *out, placed_form oldest, placed_form middle,
                                        placed_form newest, size_t held_count) {
    const placed_form held[FORMS_HELD_BACK] = {oldest, middle, newest};
    for (size_t k = FORMS_HELD_BACK - held_count; k < FORMS_HELD_BACK; ++k)
        store_exactly(out + held[k].offset, held[k].form);
}

// The last four bytes of output of a window's last four forms (which
// hold four bytes at least), as a word: each form shifted in from the top.
FAST_INLINE uint32_t last_word_of(uint32_t fourth_last, uint32_t third_last, uint32_t second_last,
                                  uint32_t last) {
    uint64_t recent = 0;
    for (const uint32_t form : {fourth_last, third_last, second_last, last}) {
        const auto bits = 8 * static_cast<unsigned>(packed_utf8_length(form));
        recent = recent >> bits | uint64_t{form} << (64 - bits);
    }
    return static_cast<uint32_t>(recent >> 32);
}

// The forms held back, at the end of a window's output of `length` bytes
// after four forms or more: those four take four bytes at least, so that
// the last word ends inside the output, and each held form's word is
// stored where it does too; the last word, stored after them, puts the
// bytes they covered in place.
FAST_INLINE void store_last_forms(unsigned char *out, uint32_t fourth_last, placed_form oldest,
                                  placed_form middle, placed_form newest, uint32_t length) {
    const uint32_t last_word_at = length - WORD_BYTES;
    for (const placed_form &p : {oldest, middle, newest})
        store_word(out + (p.offset < last_word_at ? p.offset : last_word_at), p.form);
    store_word(out + last_word_at,
               last_word_of(fourth_last, oldest.form, middle.form, newest.form));
}

// A character's form and where it starts in the window's input.
struct form_in_window {
    uint32_t form;
    size_t at;
};

// Converts a window's thirty-two characters, whose forms and input offsets
// the walker's next() gives in order, then the input offset of the
// thirty-third character, after(). A form 0 (a two-byte code without a
// value, or a NUL) stops the window before its character; the plain route
// takes both.
template <typename Walker>
FAST_INLINE bool convert_window_forms(cursor *c, Walker walker) {
    unsigned char *const out = c->out;
    // The forms held back, the newest last.
    placed_form oldest{}, middle{}, newest{};
    uint32_t fourth_last = 0;
    uint32_t length = 0;
#pragma GCC unroll 32
    for (size_t i = 0; i < CHARACTERS_A_WINDOW; ++i) {
        const form_in_window next = walker.next();
        if (next.form == 0) [[unlikely]] {
            if (i > FORMS_HELD_BACK)
                store_last_forms(out, fourth_last, oldest, middle, newest, length);
            else
                store_held_forms(out, oldest, middle, newest, i);
            c->in += next.at;
            c->out = out + length;
            return false;
        }
        if (i >= FORMS_HELD_BACK) {
            store_word(out + oldest.offset, oldest.form);
            fourth_last = oldest.form;
        }
        oldest = middle;
        middle = newest;
        newest = {next.form, length};
        length += static_cast<uint32_t>(packed_utf8_length(next.form));
    }
    store_last_forms(out, fourth_last, oldest, middle, newest, length);
    c->in += walker.after();
    c->out = out + length;
    return true;
}

// Thirty-two two-byte characters, which need no walk of starts.
struct two_byte_walker {
    const unsigned char *in;
    size_t at = 0;

    FAST_INLINE form_in_window next() {
        const form_in_window f{packed_form(in + at), at};
        at += 2;
        return f;
    }
    FAST_INLINE size_t after() const { return BIG5HK_WINDOW_BYTES; }
};

// The UTF-8 form of every character of a window, ASCII or two-byte, is
// looked up by its key, so that the kind of a character is never a branch.
const uint32_t *const FORM_OF_KEY = big5hk_utf8_dense_index.data() + BIG5HK_DENSE_PAIR_SLOTS;

// The keys of the characters that start in a window, taken in order, and
// the input offset of the thirty-third character.
struct window_starts {
    const int16_t *keys;
    uint64_t starts;

    FAST_INLINE size_t next_at() {
        const auto at = static_cast<size_t>(std::countr_zero(starts));
        starts &= starts - 1;
        return at;
    }
    FAST_INLINE size_t after() const { return static_cast<size_t>(std::countr_zero(starts)); }
};

// The characters that start in a window, in order.
struct start_walker : window_starts {
    FAST_INLINE form_in_window next() {
        const size_t at = next_at();
        return {FORM_OF_KEY[keys[at]], at};
    }
};

// Without AVX2: each form stored as a word straight into the output.
struct sse2_kernel {
    static constexpr ptrdiff_t WORD_WALKS_FIRST = 0;
    static bool convert_two_byte_window(cursor *c) {
        return convert_window_forms(c, two_byte_walker{c->in});
    }
    static bool convert_walked_window(cursor *c, uint64_t leads) {
        alignas(32) big5hk_window_keys keys;
        big5hk_find_keys_sse2(c->in, keys);
        return convert_window_forms(c, start_walker{keys, big5hk_window_starts(leads)});
    }
    static bool convert_word_walked_window(cursor *c, uint64_t leads) {
        return convert_walked_window(c, leads);
    }
};

// With AVX2 a window's forms are gathered eight to a register, each
// broadcast from the index and blended into its place, and closed up a
// group of four at a time (modules/packed_utf8_groups.h): no form's byte
// count places the next one's store, as a store of each form alone would
// need. The window's whole output is stored once all its thirty-two forms
// are known to be characters; a group's sixteen bytes are stored where
// they end inside the window's output, and the output's last sixteen
// bytes, made in a register of the last four groups (which hold that many
// at least), are stored last, over the bytes that any group's store left
// wrong.
namespace grouped {

constexpr size_t GROUPS_A_WINDOW = CHARACTERS_A_WINDOW / PACKED_FORMS_A_GROUP;
// A register of AVX2 holds two groups, one in each of its 128-bit lanes.
constexpr size_t REGISTERS_A_WINDOW = GROUPS_A_WINDOW / 2;
// Four groups hold sixteen bytes at least, four a group.
constexpr size_t GROUPS_OF_SIXTEEN_BYTES = 4;
constexpr auto GROUP_BYTES = static_cast<uint32_t>(PACKED_GROUP_BYTES);

// The keys of a window's characters in order.
struct start_keys : window_starts {
    FAST_INLINE int16_t next() { return keys[next_at()]; }
    // The input offset of character `k` (from 0) of those still to come.
    size_t offset_of(size_t k) const {
        uint64_t later = starts;
        for (size_t i = 0; i < k; ++i)
            later &= later - 1;
        return static_cast<size_t>(std::countr_zero(later));
    }
};

// Those of thirty-two two-byte characters: each pair of bytes read as a
// big-endian word.
struct pair_keys {
    const int16_t *keys;
    size_t k = 0;

    FAST_INLINE int16_t next() { return keys[k++]; }
    FAST_INLINE size_t after() const { return BIG5HK_WINDOW_BYTES; }
    size_t offset_of(size_t later) const { return 2 * (k + later); }
};

FAST_INLINE __attribute__((target("avx2"))) __m256i form_everywhere(int16_t key) {
    return _mm256_set1_epi32(static_cast<int>(FORM_OF_KEY[key]));
}

// The next eight characters' forms, the first in the low word.
template <typename Keys>
FAST_INLINE __attribute__((target("avx2"))) __m256i next_eight_forms(Keys &keys) {
    const __m256i f0 = form_everywhere(keys.next());
    const __m256i f1 = form_everywhere(keys.next());
    const __m256i f2 = form_everywhere(keys.next());
    const __m256i f3 = form_everywhere(keys.next());
    const __m256i f4 = form_everywhere(keys.next());
    const __m256i f5 = form_everywhere(keys.next());
    const __m256i f6 = form_everywhere(keys.next());
    const __m256i f7 = form_everywhere(keys.next());
    const __m256i low = _mm256_blend_epi32(_mm256_blend_epi32(f0, f1, 0x02),
                                           _mm256_blend_epi32(f2, f3, 0x08), 0x0C);
    const __m256i high = _mm256_blend_epi32(_mm256_blend_epi32(f4, f5, 0x20),
                                            _mm256_blend_epi32(f6, f7, 0x80), 0xC0);
    return _mm256_blend_epi32(low, high, 0xF0);
}

// The shapes of a register's two groups.
struct group_shapes {
    uint32_t low;
    uint32_t high;
};

// Form j of a group has its first byte and then one more for each nonzero
// byte among its next three; counted once at weight 4^j, they sum to the
// group's shape.
FAST_INLINE __attribute__((target("avx2"))) group_shapes shapes_of(__m256i forms) {
    const __m256i nonzero = _mm256_min_epu8(forms, _mm256_set1_epi8(1));
    const __m256i weights = _mm256_setr_epi8(0, 1, 1, 1, 0, 4, 4, 4, 0, 16, 16, 16, 0, 64, 64, 64,
                                             0, 1, 1, 1, 0, 4, 4, 4, 0, 16, 16, 16, 0, 64, 64, 64);
    const __m256i halves =
        _mm256_sad_epu8(_mm256_maddubs_epi16(nonzero, weights), _mm256_setzero_si256());
    const __m256i sums = _mm256_add_epi64(halves, _mm256_shuffle_epi32(halves, 0x4E));
    return {static_cast<uint32_t>(_mm256_cvtsi256_si32(sums)),
            static_cast<uint32_t>(_mm256_extract_epi32(sums, 4))};
}

FAST_INLINE __attribute__((target("avx2"))) __m128i closing_of(uint32_t shape) {
    return _mm_load_si128(
        reinterpret_cast<const __m128i *>(packed_group_closings[shape].shuffle.data()));
}

FAST_INLINE __attribute__((target("avx2"))) __m128i byte_shift(size_t from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(packed_byte_shifts.data() + from));
}

// The last sixteen bytes of `joined` followed by the first `length` of
// `group`.
FAST_INLINE __attribute__((target("avx2"))) __m128i join(__m128i joined, __m128i group,
                                                         uint32_t length) {
    return _mm_or_si128(_mm_shuffle_epi8(joined, byte_shift(PACKED_GROUP_BYTES + length)),
                        _mm_shuffle_epi8(group, byte_shift(length)));
}

// A window's groups closed up, each with its shape and byte count, and
// where each starts in the window's output.
struct closed_groups {
    __m128i closed[GROUPS_A_WINDOW];
    uint32_t shape[GROUPS_A_WINDOW];
    uint32_t length[GROUPS_A_WINDOW];
    uint32_t start[GROUPS_A_WINDOW + 1];
};

FAST_INLINE __attribute__((target("avx2"))) void
close_groups(const __m256i (&forms)[REGISTERS_A_WINDOW], closed_groups &g) {
    for (size_t r = 0; r < REGISTERS_A_WINDOW; ++r) {
        const group_shapes shapes = shapes_of(forms[r]);
        const __m256i closing = _mm256_inserti128_si256(
            _mm256_castsi128_si256(closing_of(shapes.low)), closing_of(shapes.high), 1);
        const __m256i both = _mm256_shuffle_epi8(forms[r], closing);
        g.closed[2 * r] = _mm256_castsi256_si128(both);
        g.closed[2 * r + 1] = _mm256_extracti128_si256(both, 1);
        g.shape[2 * r] = shapes.low;
        g.shape[2 * r + 1] = shapes.high;
        g.length[2 * r] = packed_group_lengths[shapes.low];
        g.length[2 * r + 1] = packed_group_lengths[shapes.high];
    }
    g.start[0] = 0;
    for (size_t k = 0; k < GROUPS_A_WINDOW; ++k)
        g.start[k + 1] = g.start[k] + g.length[k];
}

// Stores a whole window's output: each group's sixteen bytes where they
// end inside it, then its last sixteen bytes, made of the last four
// groups, over those that any group's store left wrong.
FAST_INLINE __attribute__((target("avx2"))) void store_groups(unsigned char *out,
                                                              const closed_groups &g) {
    const uint32_t last_bytes_at = g.start[GROUPS_A_WINDOW] - GROUP_BYTES;
    for (size_t k = 0; k < GROUPS_A_WINDOW; ++k) {
        const bool ends_inside = k + GROUPS_OF_SIXTEEN_BYTES <= GROUPS_A_WINDOW;
        const uint32_t at = ends_inside ? g.start[k] : std::min(g.start[k], last_bytes_at);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + at), g.closed[k]);
    }
    // Each of the last four groups, zero past its bytes, shuffled to where
    // it lies in the last sixteen bytes, some of its first bytes below them.
    __m128i last_bytes = _mm_setzero_si128();
    for (size_t k = GROUPS_A_WINDOW - GROUPS_OF_SIXTEEN_BYTES; k < GROUPS_A_WINDOW; ++k)
        last_bytes = _mm_or_si128(
            last_bytes,
            _mm_shuffle_epi8(g.closed[k], byte_shift(g.start[GROUPS_A_WINDOW] - g.start[k])));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + last_bytes_at), last_bytes);
}

// Stores the output of a window that stops after `groups` whole groups
// and the first `partial` bytes of the next, `end` bytes, sixteen at least,
// as store_groups does, with no branch on where it stops: every group's
// sixteen bytes where they end by `end`, then the sixteen before `end`,
// joined from the four groups before the stop's (those before the first
// taken as empty) and the stop's own first bytes.
FAST_INLINE __attribute__((target("avx2"))) void
store_groups_before_stop(unsigned char *out, const closed_groups &g, size_t groups,
                         uint32_t partial, uint32_t end) {
    const uint32_t last_bytes_at = end - GROUP_BYTES;
    for (size_t k = 0; k < GROUPS_A_WINDOW; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + std::min(g.start[k], last_bytes_at)),
                         g.closed[k]);
    __m128i last_bytes = _mm_setzero_si128();
    for (size_t j = 0; j < GROUPS_OF_SIXTEEN_BYTES; ++j) {
        const auto k =
            static_cast<ptrdiff_t>(groups + j) - static_cast<ptrdiff_t>(GROUPS_OF_SIXTEEN_BYTES);
        const size_t taken = k < 0 ? 0 : static_cast<size_t>(k);
        last_bytes = join(last_bytes, g.closed[taken], k < 0 ? 0 : g.length[taken]);
    }
    last_bytes = join(last_bytes, g.closed[groups], partial);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + last_bytes_at), last_bytes);
}

// A stop is among the window's characters: those before it are closed up
// from the forms already gathered (whose stop and later forms count a byte
// each in their groups' shapes), unless they make fewer than sixteen bytes,
// which the walk of each form stored as a word converts again.
template <typename Keys, typename Walker>
[[gnu::noinline]] __attribute__((target("avx2,bmi,lzcnt"))) void
convert_up_to_stop(cursor *c, const __m256i (&forms)[REGISTERS_A_WINDOW], Keys first,
                   Walker walker) {
    uint32_t stops = 0;
    for (size_t r = 0; r < REGISTERS_A_WINDOW; ++r)
        stops |= static_cast<uint32_t>(_mm256_movemask_ps(
                     _mm256_castsi256_ps(_mm256_cmpeq_epi32(forms[r], _mm256_setzero_si256()))))
                 << (8 * r);
    const auto stop = static_cast<size_t>(std::countr_zero(stops));
    closed_groups g;
    close_groups(forms, g);
    const size_t groups = stop / PACKED_FORMS_A_GROUP;
    const size_t forms_after = stop % PACKED_FORMS_A_GROUP;
    // The shape of the stop's group with its forms from the stop on taken
    // as one byte each, which are then taken off.
    const uint32_t partial =
        packed_group_lengths[g.shape[groups] & ((1u << (2 * forms_after)) - 1)] -
        static_cast<uint32_t>(PACKED_FORMS_A_GROUP - forms_after);
    const uint32_t end = g.start[groups] + partial;
    if (end < GROUP_BYTES) {
        convert_window_forms(c, walker);
        return;
    }
    store_groups_before_stop(c->out, g, groups, partial, end);
    c->in += first.offset_of(stop);
    c->out += end;
}

template <typename Keys, typename Walker>
FAST_INLINE __attribute__((target("avx2"))) bool convert_window(cursor *c, Keys keys,
                                                                Walker walker) {
    const Keys first = keys;
    __m256i forms[REGISTERS_A_WINDOW];
    for (__m256i &eight : forms)
        eight = next_eight_forms(keys);
    const __m256i least = _mm256_min_epu32(_mm256_min_epu32(forms[0], forms[1]),
                                           _mm256_min_epu32(forms[2], forms[3]));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(least, _mm256_setzero_si256())) != 0) [[unlikely]] {
        // A copy: the window loop's cursor, whose address the call would
        // see, could no longer stay in registers.
        cursor at_stop = *c;
        convert_up_to_stop(&at_stop, forms, first, walker);
        *c = at_stop;
        return false;
    }
    closed_groups g;
    close_groups(forms, g);
    store_groups(c->out, g);
    c->in += keys.after();
    c->out += g.start[GROUPS_A_WINDOW];
    return true;
}

} // namespace grouped

struct avx2_kernel {
    // The first windows of a call that are walked from their starts store
    // each form as a word: a text that stops every hundred characters or so
    // (the plain route converts the character there and calls the fast path
    // again) would otherwise find most of its stops only once a window's
    // forms are all gathered, and throw that work away. Sixteen such windows
    // cost nothing measurable on the documents and left the text with 1 %
    // illegal sequences at 0.98 of the word walk alone (four: 0.93).
    static constexpr ptrdiff_t WORD_WALKS_FIRST = 16;
    __attribute__((target("avx2"))) static bool convert_word_walked_window(cursor *c,
                                                                           uint64_t leads) {
        alignas(32) big5hk_window_keys keys;
        big5hk_find_keys_avx2(c->in, keys);
        return convert_window_forms(c, start_walker{keys, big5hk_window_starts(leads)});
    }
    __attribute__((target("avx2"))) static bool convert_two_byte_window(cursor *c) {
        alignas(32) int16_t keys[CHARACTERS_A_WINDOW];
        const __m256i big_endian =
            _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4,
                             7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
        for (int half = 0; half < 2; ++half) {
            const __m256i bytes =
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c->in) + half);
            _mm256_store_si256(reinterpret_cast<__m256i *>(keys) + half,
                               _mm256_shuffle_epi8(bytes, big_endian));
        }
        // Each key is read back from memory, one load, rather than taken
        // out of its register, which costs two steps a key.
        asm("" : : "r"(keys) : "memory");
        return grouped::convert_window(c, grouped::pair_keys{keys}, two_byte_walker{c->in});
    }
    __attribute__((target("avx2"))) static bool convert_walked_window(cursor *c, uint64_t leads) {
        alignas(32) big5hk_window_keys keys;
        big5hk_find_keys_avx2(c->in, keys);
        const uint64_t starts = big5hk_window_starts(leads);
        return grouped::convert_window(c, grouped::start_keys{keys, starts},
                                       start_walker{keys, starts});
    }
};

// Returns false at the first character for the plain route, and true when
// what is left of the input or room is too short for a window.
template <typename Kernel, bool NUL_ENDS_INPUT>
FAST_INLINE bool convert_windows(cursor *c) {
    ptrdiff_t word_walks_left = Kernel::WORD_WALKS_FIRST;
    // A window's keys read the byte after it too, the trail of a lead at its
    // last byte: more than a window of input must be left.
    while (c->in_end - c->in > BIG5HK_WINDOW_BYTES) {
        const uint64_t high_bits = big5hk_window_high_bits(c->in);
        if ((high_bits & 0xFFFF) == 0 && ascii_blocks::copy_blocks<NUL_ENDS_INPUT>(c))
            continue;
        if (c->out_end - c->out < WINDOW_OUTPUT_BYTES)
            return true;
        const uint64_t leads = big5hk_window_leads(high_bits);
        bool converted = false;
        if (leads == BIG5HK_EVEN_BYTES)
            converted = Kernel::convert_two_byte_window(c);
        else if (Kernel::WORD_WALKS_FIRST > 0 && word_walks_left-- > 0)
            converted = Kernel::convert_word_walked_window(c, leads);
        else
            converted = Kernel::convert_walked_window(c, leads);
        if (!converted)
            return false;
    }
    return true;
}

// The last bytes of the input or room, each character with its bounds.
template <bool NUL_ENDS_INPUT>
FAST_INLINE void convert_tail(cursor *c) {
    while (c->in < c->in_end) {
        const unsigned char lead = c->in[0];
        if (lead < 0x80) {
            if ((NUL_ENDS_INPUT && lead == 0) || c->out == c->out_end)
                return;
            *c->out++ = lead;
            c->in += 1;
            continue;
        }
        if (c->in_end - c->in < 2)
            return;
        const uint32_t packed = packed_form(c->in);
        const size_t length = packed_utf8_length(packed);
        if (packed == 0 || static_cast<size_t>(c->out_end - c->out) < length)
            return;
        memcpy(c->out, &packed, length);
        c->out += length;
        c->in += 2;
    }
}

// The whole walk as one type, which the shared converter body is given.
struct characters {
    template <typename Kernel, bool NUL_ENDS_INPUT>
    FAST_INLINE static void convert(cursor *c) {
        if (convert_windows<Kernel, NUL_ENDS_INPUT>(c))
            convert_tail<NUL_ENDS_INPUT>(c);
    }
};

// Each kernel's converter, with its helpers inlined into it (flatten): the
// AVX2 kernel's own helpers can be inlined only into a function built for
// AVX2, which counts zero bits with BMI1 and LZCNT too.
__attribute__((flatten)) void convert_with_sse2(cursor *c, bool nul_ends_input) {
    fast_path::convert_on_local_cursor<sse2_kernel, characters>(c, nul_ends_input);
}

__attribute__((target("avx2,bmi,lzcnt"), flatten)) void convert_with_avx2(cursor *c,
                                                                          bool nul_ends_input) {
    fast_path::convert_on_local_cursor<avx2_kernel, characters>(c, nul_ends_input);
}

using kernel_converter = void (*)(cursor *, bool);

bool processor_runs_avx2_kernel() {
    return fast_path_has_avx2() && __builtin_cpu_supports("bmi") && fast_path_has_lzcnt();
}

// Chosen once, when the module is loaded.
const kernel_converter convert_with_kernel = choose_fast_path_kernel<kernel_converter>(
    {convert_with_sse2, convert_with_avx2, processor_runs_avx2_kernel});

} // namespace

void big5hk_to_utf8_fast_path(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                              char **outbuf, size_t *outbytesleft) {
    cursor c = fast_path::cursor_of_call(inbuf, inbytesleft, outbuf, outbytesleft);
    convert_with_kernel(&c, st->via_iconvstr);
    fast_path::give_back_to_call(c, inbuf, inbytesleft, outbuf, outbytesleft);
}
