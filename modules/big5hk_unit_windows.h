// The walk shared by the fast paths out of BIG5-HKSCS into a form of fixed
// code units, UCS-4LE and UTF-16LE (x86-64). Runs of ASCII are widened a
// block at a time (32 bytes with AVX2, 16 with SSE2); other text is
// converted thirty-two characters at a time, found among the next sixty-four
// bytes. Every character of a window, ASCII or two-byte, is looked up in the
// dense index, whose slots after the pairs' hold the ASCII bytes, so that
// neither the kind of a character nor the length of a run nor the number of
// characters in a window is a branch: text whose ASCII and Chinese alternate
// every few characters costs what uniform text does. Into UCS-4LE the AVX2
// kernel converts blocks of four windows once a call has walked a few,
// their characters' keys all found before any is looked up.
//
// A form says how many bytes a unit takes, which values one unit holds,
// how it stores one, and how it writes a value one unit cannot hold (in
// UTF-16, a value of plane 2 as a surrogate pair). A window converts only
// values of one unit; the character it stops at is converted on its own
// when the form can write it, and is otherwise the plain route's.
//
// The walk converts exactly the characters the plain route would convert
// with nothing for the policies to do, and leaves the rest to the plain
// route: illegal and unmapped codes, a lead byte at the end of the input, a
// character without room, and a NUL in string mode. Outside string mode a
// NUL is converted as any ASCII byte, in a block, on its own or in the last
// bytes, which are converted a character at a time once the input or room
// left is too short for a window; inside a window it stops the walk, whose
// test for a stop looks at the value alone.
#ifndef MODULES_BIG5HK_UNIT_WINDOWS_H
#define MODULES_BIG5HK_UNIT_WINDOWS_H

#include "encodings/big5hk_dense_index.h"
#include "modules/big5hk_window_keys.h"
#include "modules/big5hk_windows.h"
#include "modules/fast_path_converter.h"
#include "modules/fast_path_cursor.h"
#include "modules/fast_path_kernel.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

namespace big5hk_unit_windows {

using fast_path::cursor;

// A block is sixteen input bytes, widened at once when they are ASCII.
constexpr ptrdiff_t BLOCK_BYTES = 16;

// A window holds at least thirty-two characters (sixty-four bytes of
// two-byte ones), and the walk converts exactly that many, so that how many
// it takes is never a branch to predict: the next window starts where the
// thirty-third would. Its characters all end inside the window, because a
// lead at the last byte is always the thirty-third start or later.
constexpr size_t CHARACTERS_A_WINDOW = BIG5HK_WINDOW_BYTES / 2;

FAST_INLINE const uint32_t *value_of_key() {
    return big5hk_dense_index.data() + BIG5HK_DENSE_PAIR_SLOTS;
}

FAST_INLINE uint32_t two_byte_value(const unsigned char *at) {
    return big5hk_dense_index[big5hk_dense_slot(at[0], at[1])];
}

// UCS-4LE: every value is one unit of four bytes.
struct ucs4le_form {
    static constexpr size_t UNIT_BYTES = 4;
    static constexpr bool WRITES_WIDER_VALUES = false;

    FAST_INLINE static bool is_one_unit(uint32_t value) { return value != 0; }
    FAST_INLINE static void store(unsigned char *out, uint32_t value) {
        memcpy(out, &value, UNIT_BYTES);
    }
    // SSE2: the sixteen bytes of a block as four stores of four units.
    FAST_INLINE static void widen_block_sse2(__m128i bytes, unsigned char *out) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i low = _mm_unpacklo_epi8(bytes, zero);
        const __m128i high = _mm_unpackhi_epi8(bytes, zero);
        auto *dst = reinterpret_cast<__m128i *>(out);
        _mm_storeu_si128(dst, _mm_unpacklo_epi16(low, zero));
        _mm_storeu_si128(dst + 1, _mm_unpackhi_epi16(low, zero));
        _mm_storeu_si128(dst + 2, _mm_unpacklo_epi16(high, zero));
        _mm_storeu_si128(dst + 3, _mm_unpackhi_epi16(high, zero));
    }
    // AVX2: thirty-two bytes as four stores of eight units.
    __attribute__((target("avx2"))) static inline void
    widen_wide_block_avx2(const unsigned char *in, unsigned char *out) {
        auto *dst = reinterpret_cast<__m256i *>(out);
        for (int quarter = 0; quarter < 4; ++quarter) {
            const __m128i eight =
                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + 8 * quarter));
            _mm256_storeu_si256(dst + quarter, _mm256_cvtepu8_epi32(eight));
        }
    }
};

// UTF-16LE: a value of the BMP is one unit of two bytes; one of plane 2
// (the only other plane BIG5-HKSCS reaches) is a surrogate pair.
struct utf16le_form {
    static constexpr size_t UNIT_BYTES = 2;
    static constexpr bool WRITES_WIDER_VALUES = true;
    static constexpr uint32_t FIRST_BEYOND_BMP = 0x10000;

    // 1 to 0xFFFF: 0 is no value, and above is beyond the BMP.
    FAST_INLINE static bool is_one_unit(uint32_t value) { return value - 1 < 0xFFFF; }
    FAST_INLINE static void store(unsigned char *out, uint32_t value) {
        const auto unit = static_cast<uint16_t>(value);
        memcpy(out, &unit, UNIT_BYTES);
    }
    FAST_INLINE static void store_pair(unsigned char *out, uint32_t value) {
        const uint32_t offset = value - FIRST_BEYOND_BMP;
        store(out, 0xD800 | offset >> 10);
        store(out + UNIT_BYTES, 0xDC00 | (offset & 0x3FF));
    }
    FAST_INLINE static void widen_block_sse2(__m128i bytes, unsigned char *out) {
        const __m128i zero = _mm_setzero_si128();
        auto *dst = reinterpret_cast<__m128i *>(out);
        _mm_storeu_si128(dst, _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(dst + 1, _mm_unpackhi_epi8(bytes, zero));
    }
    __attribute__((target("avx2"))) static inline void
    widen_wide_block_avx2(const unsigned char *in, unsigned char *out) {
        auto *dst = reinterpret_cast<__m256i *>(out);
        for (int half = 0; half < 2; ++half) {
            const __m128i sixteen =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16 * half));
            _mm256_storeu_si256(dst + half, _mm256_cvtepu8_epi16(sixteen));
        }
    }
};

// Writes the value of the two-byte character at c->in, which its form
// cannot store as one unit, when the form writes such values and there is
// room; false leaves it to the plain route.
template <typename Form>
FAST_INLINE bool write_wider_value(cursor *c, uint32_t value) {
    if constexpr (Form::WRITES_WIDER_VALUES) {
        if (value == 0 || c->out_end - c->out < static_cast<ptrdiff_t>(2 * Form::UNIT_BYTES))
            return false;
        Form::store_pair(c->out, value);
        c->in += 2;
        c->out += 2 * Form::UNIT_BYTES;
        return true;
    } else {
        (void)c;
        (void)value;
        return false;
    }
}

// Converts the character at c->in, which has a byte after it and room for
// one unit. A NUL is an ordinary character outside string mode; in string
// mode it ends the string and is the plain route's.
template <typename Form, bool NUL_ENDS_INPUT>
FAST_INLINE bool convert_one(cursor *c) {
    const unsigned char lead = c->in[0];
    if (lead < 0x80) {
        if (NUL_ENDS_INPUT && lead == 0)
            return false;
        Form::store(c->out, lead);
        c->in += 1;
        c->out += Form::UNIT_BYTES;
        return true;
    }
    const uint32_t value = two_byte_value(c->in);
    if (!Form::is_one_unit(value))
        return write_wider_value<Form>(c, value);
    Form::store(c->out, value);
    c->in += 2;
    c->out += Form::UNIT_BYTES;
    return true;
}

// Whether the sixteen bytes at `in` can all be widened: ASCII, and in
// string mode no NUL among them.
template <bool NUL_ENDS_INPUT>
FAST_INLINE bool is_widenable_block(const unsigned char *in) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    int stop = _mm_movemask_epi8(bytes);
    if constexpr (NUL_ENDS_INPUT)
        stop |= _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
    return stop == 0;
}

// The end of a widened ASCII run.
struct widened {
    const unsigned char *in;
    unsigned char *out;
};

// Widens whole blocks of sixteen bytes from `in` while they are widenable
// and there is room for them.
template <typename Form, bool NUL_ENDS_INPUT>
FAST_INLINE widened widen_ascii_run_sse2(const unsigned char *in, const unsigned char *in_end,
                                         unsigned char *out, unsigned char *out_end) {
    constexpr auto BLOCK_OUTPUT_BYTES = static_cast<ptrdiff_t>(BLOCK_BYTES * Form::UNIT_BYTES);
    while (in_end - in >= BLOCK_BYTES && out_end - out >= BLOCK_OUTPUT_BYTES &&
           is_widenable_block<NUL_ENDS_INPUT>(in)) {
        Form::widen_block_sse2(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), out);
        in += BLOCK_BYTES;
        out += BLOCK_OUTPUT_BYTES;
    }
    return {in, out};
}

// The same with 32-byte blocks, on processors that have AVX2; the last
// blocks of sixteen go the SSE2 way.
template <typename Form, bool NUL_ENDS_INPUT>
__attribute__((target("avx2"))) widened
widen_ascii_run_avx2(const unsigned char *in, const unsigned char *in_end, unsigned char *out,
                     unsigned char *out_end) {
    constexpr ptrdiff_t WIDE_BYTES = 32;
    constexpr auto WIDE_OUTPUT_BYTES = static_cast<ptrdiff_t>(WIDE_BYTES * Form::UNIT_BYTES);
    while (in_end - in >= WIDE_BYTES && out_end - out >= WIDE_OUTPUT_BYTES) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
        int stop = _mm256_movemask_epi8(bytes);
        if constexpr (NUL_ENDS_INPUT)
            stop |= _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()));
        if (stop != 0)
            break;
        Form::widen_wide_block_avx2(in, out);
        in += WIDE_BYTES;
        out += WIDE_OUTPUT_BYTES;
    }
    return widen_ascii_run_sse2<Form, NUL_ENDS_INPUT>(in, in_end, out, out_end);
}

// The first thirty-two characters that start in a window, walked in order,
// each looked up by its key whatever its kind. A value its form cannot
// store as one unit (0 for a two-byte code without one, or a NUL) stops the
// walk before its character. Into UCS-4LE the walk is unrolled eight
// characters at a time, 3 to 5 % faster on document text than all
// thirty-two at once, which UTF-16LE keeps (eight at a time is 4 % slower
// there). The count of an unroll must be written out, so the loop is
// written twice; the same body through a shared helper came out slower.
template <typename Form>
FAST_INLINE bool convert_window_characters(cursor *c, const big5hk_window_keys &keys,
                                           uint64_t starts) {
    unsigned char *const out = c->out;
    const uint32_t *const value_of = value_of_key();
    if constexpr (Form::UNIT_BYTES == 4) {
#pragma GCC unroll 8
        for (size_t i = 0; i < CHARACTERS_A_WINDOW; ++i) {
            const auto at = static_cast<size_t>(std::countr_zero(starts));
            starts &= starts - 1;
            const uint32_t value = value_of[keys[at]];
            if (!Form::is_one_unit(value)) [[unlikely]] {
                c->in += at;
                c->out = out + Form::UNIT_BYTES * i;
                return false;
            }
            Form::store(out + Form::UNIT_BYTES * i, value);
        }
    } else {
#pragma GCC unroll 32
        for (size_t i = 0; i < CHARACTERS_A_WINDOW; ++i) {
            const auto at = static_cast<size_t>(std::countr_zero(starts));
            starts &= starts - 1;
            const uint32_t value = value_of[keys[at]];
            if (!Form::is_one_unit(value)) [[unlikely]] {
                c->in += at;
                c->out = out + Form::UNIT_BYTES * i;
                return false;
            }
            Form::store(out + Form::UNIT_BYTES * i, value);
        }
    }
    c->in += std::countr_zero(starts);
    c->out = out + Form::UNIT_BYTES * CHARACTERS_A_WINDOW;
    return true;
}

// Thirty-two two-byte characters, whose keys are the pairs of input bytes
// read as big-endian words; no walk of starts is needed.
template <typename Form>
FAST_INLINE bool convert_two_byte_window(cursor *c) {
    alignas(16) int16_t keys[BIG5HK_WINDOW_BYTES / 2];
    for (int block = 0; block < 4; ++block) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c->in) + block);
        _mm_store_si128(reinterpret_cast<__m128i *>(keys) + block,
                        _mm_or_si128(_mm_slli_epi16(bytes, 8), _mm_srli_epi16(bytes, 8)));
    }
    const uint32_t *const value_of = value_of_key();
    unsigned char *out = c->out;
#pragma GCC unroll 8
    for (int k = 0; k < BIG5HK_WINDOW_BYTES / 2; ++k) {
        const uint32_t value = value_of[keys[k]];
        if (!Form::is_one_unit(value)) [[unlikely]] {
            c->in += 2 * k;
            c->out = out;
            return false;
        }
        Form::store(out, value);
        out += Form::UNIT_BYTES;
    }
    c->in += BIG5HK_WINDOW_BYTES;
    c->out = out;
    return true;
}

// Converts up to `count` characters by their keys into `out`, stopping
// before the first whose value its form cannot store as one unit; returns
// how many it converted.
template <typename Form>
FAST_INLINE size_t convert_keyed_characters(const int16_t *keys, size_t count, unsigned char *out) {
    const uint32_t *const value_of = value_of_key();
#pragma GCC unroll 8
    for (size_t i = 0; i < count; ++i) {
        const uint32_t value = value_of[keys[i]];
        if (!Form::is_one_unit(value)) [[unlikely]]
            return i;
        Form::store(out + Form::UNIT_BYTES * i, value);
    }
    return count;
}

// The processor's own ways: widening ASCII runs and finding a window's keys.
struct sse2_kernel {
    static constexpr bool FINDS_BLOCK_KEYS = false;
    template <typename Form, bool NUL_ENDS_INPUT>
    static widened widen_ascii_run(const unsigned char *in, const unsigned char *in_end,
                                   unsigned char *out, unsigned char *out_end) {
        return widen_ascii_run_sse2<Form, NUL_ENDS_INPUT>(in, in_end, out, out_end);
    }
    static void find_keys(const unsigned char *in, big5hk_window_keys &keys) {
        big5hk_find_keys_sse2(in, keys);
    }
};

struct avx2_kernel {
    static constexpr bool FINDS_BLOCK_KEYS = true;
    __attribute__((target("avx2,popcnt"))) static size_t
    find_block_keys(const unsigned char *in, int16_t *keys, uint64_t *last_is_lead) {
        return big5hk_find_block_keys_avx2(in, keys, last_is_lead);
    }
    template <typename Form, bool NUL_ENDS_INPUT>
    __attribute__((target("avx2"))) static widened
    widen_ascii_run(const unsigned char *in, const unsigned char *in_end, unsigned char *out,
                    unsigned char *out_end) {
        return widen_ascii_run_avx2<Form, NUL_ENDS_INPUT>(in, in_end, out, out_end);
    }
    __attribute__((target("avx2"))) static void find_keys(const unsigned char *in,
                                                          big5hk_window_keys &keys) {
        big5hk_find_keys_avx2(in, keys);
    }
};

// Widens the ASCII blocks at c->in; false when the first is not
// widenable or has no room.
template <typename Form, typename Kernel, bool NUL_ENDS_INPUT>
FAST_INLINE bool widen_ascii_blocks(cursor *c) {
    if (!is_widenable_block<NUL_ENDS_INPUT>(c->in))
        return false;
    const widened end = Kernel::template widen_ascii_run<Form, NUL_ENDS_INPUT>(c->in, c->in_end,
                                                                               c->out, c->out_end);
    const bool widened_any = end.in != c->in;
    c->in = end.in;
    c->out = end.out;
    return widened_any;
}

// Converts blocks from c->in for as long as more than a block of input is
// left, there is room for the next block's characters and the next does not
// begin with an ASCII block, which the window loop widens; returns false at
// the first character whose value its form cannot store as one unit, with
// the cursor where it starts. Only into a form whose every value is one
// unit: a value it cannot store would stop a block after each such
// character, and the keys found past it would be found again. Not inlined:
// on its own, the walk over the keys keeps its pointers in registers.
template <typename Form, typename Kernel>
__attribute__((noinline, target("avx2,popcnt"), flatten)) bool convert_blocks(cursor *c) {
    alignas(32) int16_t keys[BIG5HK_BLOCK_BYTES + 8];
    const unsigned char *in = c->in;
    unsigned char *out = c->out;
    while (c->in_end - in > BIG5HK_BLOCK_BYTES) {
        uint64_t last_is_lead = 0;
        const size_t count = Kernel::find_block_keys(in, keys, &last_is_lead);
        if (c->out_end - out < static_cast<ptrdiff_t>(count * Form::UNIT_BYTES))
            break;
        const size_t converted = convert_keyed_characters<Form>(keys, count, out);
        out += Form::UNIT_BYTES * converted;
        if (converted != count) {
            c->in = in + big5hk_bytes_of_keys(keys, converted);
            c->out = out;
            return false;
        }
        in += BIG5HK_BLOCK_BYTES + static_cast<ptrdiff_t>(last_is_lead);
        if (c->in_end - in > BIG5HK_BLOCK_BYTES && is_widenable_block<false>(in))
            break;
    }
    c->in = in;
    c->out = out;
    return true;
}

// Whether a kernel converts a form's text in blocks once a call has walked
// a few windows.
template <typename Form, typename Kernel>
constexpr bool converts_in_blocks = Kernel::FINDS_BLOCK_KEYS && !Form::WRITES_WIDER_VALUES;

// The first WALKS_BEFORE_BLOCKS windows of a call that are neither ASCII nor
// two-byte characters alone are walked, the later ones begin blocks: a text
// that stops every hundred characters or so, at codes for the plain route,
// would otherwise have most of a block's keys found for nothing after each
// stop (the plain route converts the character there and calls the fast
// path again).
constexpr ptrdiff_t WALKS_BEFORE_BLOCKS = 16;

// Where a loop of windows ends.
enum class windows_end {
    // At the first character for the plain route.
    for_plain_route,
    // Where what is left of the input or room is too short for a window.
    short_of_window,
    // At a window that begins blocks, which another loop converts: the mere
    // call of the block converter in the first loop made every call of the
    // fast path dearer, 2 to 3 % on text with an illegal sequence every
    // hundred characters, which never reaches blocks.
    at_blocks,
};

// A window that is neither ASCII nor two-byte characters alone, in the loop
// of windows that converts blocks: the blocks it begins, or else its
// thirty-two characters, when no block is converted for want of room or of
// input.
template <typename Form, typename Kernel>
FAST_INLINE bool convert_window_or_blocks(cursor *c, big5hk_window_keys &keys, uint64_t leads) {
    const unsigned char *const block = c->in;
    if (!convert_blocks<Form, Kernel>(c))
        return false;
    if (c->in != block)
        return true;
    Kernel::find_keys(c->in, keys);
    return convert_window_characters<Form>(c, keys, big5hk_window_starts(leads));
}

// The loop of windows before blocks (IN_BLOCKS false) or of those that
// begin them.
template <typename Form, typename Kernel, bool NUL_ENDS_INPUT, bool IN_BLOCKS>
FAST_INLINE windows_end convert_windows(cursor *c) {
    constexpr auto WINDOW_OUTPUT_BYTES =
        static_cast<ptrdiff_t>(CHARACTERS_A_WINDOW * Form::UNIT_BYTES);
    alignas(32) big5hk_window_keys keys;
    ptrdiff_t walks_left = WALKS_BEFORE_BLOCKS;
    // A window's keys read the byte after it too, the trail of a lead at its
    // last byte: more than a window of input must be left.
    while (c->in_end - c->in > BIG5HK_WINDOW_BYTES) {
        const uint64_t high_bits = big5hk_window_high_bits(c->in);
        if ((high_bits & 0xFFFF) == 0 && widen_ascii_blocks<Form, Kernel, NUL_ENDS_INPUT>(c))
            continue;
        if (c->out_end - c->out < WINDOW_OUTPUT_BYTES)
            return windows_end::short_of_window;
        const uint64_t leads = big5hk_window_leads(high_bits);
        bool converted = false;
        if (leads == BIG5HK_EVEN_BYTES) {
            converted = convert_two_byte_window<Form>(c);
        } else if constexpr (IN_BLOCKS) {
            converted = convert_window_or_blocks<Form, Kernel>(c, keys, leads);
        } else {
            if (converts_in_blocks<Form, Kernel> && --walks_left < 0)
                return windows_end::at_blocks;
            Kernel::find_keys(c->in, keys);
            converted = convert_window_characters<Form>(c, keys, big5hk_window_starts(leads));
        }
        // A stop with more than a window of input left is never a lead
        // at the end of the input: the character there is the plain
        // route's unless its form writes it on its own.
        if (!converted && !(Form::WRITES_WIDER_VALUES && convert_one<Form, NUL_ENDS_INPUT>(c)))
            return windows_end::for_plain_route;
    }
    return windows_end::short_of_window;
}

// The last bytes of the input or room, each character with its bounds.
template <typename Form, bool NUL_ENDS_INPUT>
FAST_INLINE void convert_tail(cursor *c) {
    while (c->in < c->in_end && c->out_end - c->out >= static_cast<ptrdiff_t>(Form::UNIT_BYTES)) {
        if (c->in_end - c->in == 1) {
            const unsigned char last = c->in[0];
            if (last >= 0x80 || (last == 0 && NUL_ENDS_INPUT))
                return;
            Form::store(c->out, last);
            c->in += 1;
            c->out += Form::UNIT_BYTES;
            return;
        }
        if (!convert_one<Form, NUL_ENDS_INPUT>(c))
            return;
    }
}

// The whole walk of one form as one type, which the shared converter body
// (fast_path::convert_on_local_cursor) is given: true when it stopped at a
// window that begins blocks.
template <typename Form, bool IN_BLOCKS>
struct characters {
    template <typename Kernel, bool NUL_ENDS_INPUT>
    FAST_INLINE static bool convert(cursor *c) {
        const windows_end end = convert_windows<Form, Kernel, NUL_ENDS_INPUT, IN_BLOCKS>(c);
        if (end == windows_end::short_of_window)
            convert_tail<Form, NUL_ENDS_INPUT>(c);
        return end == windows_end::at_blocks;
    }
};

// Each kernel's converter of a form, with its helpers inlined into it
// (flatten): the AVX2 kernel's own helpers can be inlined only into a
// function built for AVX2, which may count trailing zeros with BMI1 too.
template <typename Form>
__attribute__((flatten)) bool convert_with_sse2(cursor *c, bool nul_ends_input) {
    return fast_path::convert_on_local_cursor<sse2_kernel, characters<Form, false>>(c,
                                                                                    nul_ends_input);
}

template <typename Form>
__attribute__((target("avx2,bmi,popcnt"), flatten)) bool convert_with_avx2(cursor *c,
                                                                           bool nul_ends_input) {
    return fast_path::convert_on_local_cursor<avx2_kernel, characters<Form, false>>(c,
                                                                                    nul_ends_input);
}

// The rest of a call from a window that begins blocks, for the AVX2 kernel.
template <typename Form>
__attribute__((target("avx2,bmi,popcnt"), flatten)) void
convert_in_blocks_with_avx2(cursor *c, bool nul_ends_input) {
    fast_path::convert_on_local_cursor<avx2_kernel, characters<Form, true>>(c, nul_ends_input);
}

inline bool processor_runs_avx2_kernel() {
    return fast_path_has_avx2() && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("popcnt");
}

// True when the call goes on in blocks.
using kernel_converter = bool (*)(cursor *, bool);

// Chosen once, when the module is loaded.
template <typename Form>
inline const kernel_converter convert_with_kernel = choose_fast_path_kernel<kernel_converter>(
    {convert_with_sse2<Form>, convert_with_avx2<Form>, processor_runs_avx2_kernel});

// The fast path of a form: one call's characters through the chosen kernel.
template <typename Form>
void convert_call(generic_iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                  size_t *outbytesleft) {
    cursor c = fast_path::cursor_of_call(inbuf, inbytesleft, outbuf, outbytesleft);
    const bool goes_on_in_blocks = convert_with_kernel<Form>(&c, st->via_iconvstr);
    if constexpr (converts_in_blocks<Form, avx2_kernel>) {
        if (goes_on_in_blocks)
            convert_in_blocks_with_avx2<Form>(&c, st->via_iconvstr);
    }
    fast_path::give_back_to_call(c, inbuf, inbytesleft, outbuf, outbytesleft);
}

} // namespace big5hk_unit_windows

#endif
