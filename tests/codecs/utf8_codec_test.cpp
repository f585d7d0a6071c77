// The UTF-8 reader and writer, the byte-order mark at the start with the
// reader's record, and the conversions from UCS-4, called through utf8_desc.
#include "encodings/UTF-8.h"
#include "tests/codecs/codec_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace {

using codec_test::assertion_regex;
using codec_test::bytes;
using codec_test::codec_handle;
using codec_test::UNTOUCHED;
using codec_test::write_case;

// What one read gives back.
struct read_result {
    // Bytes to step over before the next read. With EILSEQ it counts the bytes that could still
    // have begun a character, at least 1; with EINVAL it is 0, as nothing is consumed until more
    // input arrives.
    int ret_len;
    int errno_after;
    inc c; // UNTOUCHED where nothing may be stored
    bool operator==(const read_result &) const = default;
};

std::ostream &operator<<(std::ostream &os, const read_result &r) {
    // Hex output is sticky on a stream, so std::dec puts the base back for whatever googletest
    // prints after this value.
    return os << "{length " << r.ret_len << ", errno " << r.errno_after << ", inc 0x" << std::hex
              << r.c << std::dec << "}";
}

// The cast prints each byte as a number instead of a character. The width lasts for one output
// only, so it is set again for every byte: {0xE0, 0x0A} gives "E0 0A".
std::string hex_of(const unsigned char *src, size_t n) {
    std::ostringstream os;
    for (size_t i = 0; i < n; ++i)
        os << (i ? " " : "") << std::hex << std::uppercase << std::setw(2) << std::setfill('0')
           << static_cast<unsigned>(src[i]);
    return os.str();
}

// Makes one read through utf8_desc. The error is cleared first because the reader asserts that
// none is pending. The rest of the handle is left alone, so whether the reader is still at the
// start carries over from one call to the next.
read_result read_with(codec_handle &h, const unsigned char *src, size_t n) {
    h.st._errno = 0;
    // The preset value shows whether the reader stored anything: a read that must not store has to
    // leave UNTOUCHED here.
    inc got = UNTOUCHED;
    const int ret_len = utf8_desc.read_char(&h.st, src, n, &got);
    return {ret_len, h.st._errno, got};
}

read_result read_with(codec_handle &h, const bytes &input) {
    return read_with(h, input.data(), input.size());
}

// A handle whose reader has read a character already, so that a byte-order
// mark is U+FEFF to it.
void leave_the_start(codec_handle &h) {
    // A fatal failure here returns from this helper only; the calling test goes on with its next
    // statement.
    ASSERT_EQ(read_with(h, {0x41}), (read_result{1, 0, 0x41}));
}

struct read_case {
    const char *name;
    bytes input; // exactly the bytes left
    read_result expected;
};

// Rows sit on both edges of every lead byte's ranges. EINVAL is expected only if all bytes left
// fit a longer character: {0xE0, 0xA0} is incomplete, but {0xE0, 0x80} is already illegal, since
// E0 needs a second byte of at least A0. No row starts with EF BB BF, which a fresh handle would
// take as a byte-order mark.
const read_case read_cases[] = {
    {"ASCII letter", {0x41}, {1, 0, 0x41}},
    {"NUL", {0x00}, {1, 0, 0x00}},
    {"DEL", {0x7F}, {1, 0, 0x7F}},
    {"only the first character is read", {0x41, 0xC3, 0xA9}, {1, 0, 0x41}},
    {"two bytes: lowest", {0xC2, 0x80}, {2, 0, 0x80}},
    {"two bytes: highest", {0xDF, 0xBF}, {2, 0, 0x7FF}},
    {"two bytes: second below the range", {0xC2, 0x7F}, {1, EILSEQ, UNTOUCHED}},
    {"two bytes: second above the range", {0xDF, 0xC0}, {1, EILSEQ, UNTOUCHED}},
    {"E0: lowest", {0xE0, 0xA0, 0x80}, {3, 0, 0x800}},
    {"E0: highest", {0xE0, 0xBF, 0xBF}, {3, 0, 0xFFF}},
    {"E0: second below A0 is overlong", {0xE0, 0x9F, 0xBF}, {1, EILSEQ, UNTOUCHED}},
    {"E0: second above the range", {0xE0, 0xC0, 0x80}, {1, EILSEQ, UNTOUCHED}},
    {"E1-EC: lowest", {0xE1, 0x80, 0x80}, {3, 0, 0x1000}},
    {"E1-EC: highest", {0xEC, 0xBF, 0xBF}, {3, 0, 0xCFFF}},
    {"E1-EC: second below the range", {0xE1, 0x7F, 0x80}, {1, EILSEQ, UNTOUCHED}},
    {"E1-EC: second above the range", {0xEC, 0xC0, 0x80}, {1, EILSEQ, UNTOUCHED}},
    {"ED: lowest", {0xED, 0x80, 0x80}, {3, 0, 0xD000}},
    {"ED: highest, just below the surrogates", {0xED, 0x9F, 0xBF}, {3, 0, 0xD7FF}},
    {"ED: second below the range", {0xED, 0x7F, 0x80}, {1, EILSEQ, UNTOUCHED}},
    {"ED: first surrogate", {0xED, 0xA0, 0x80}, {1, EILSEQ, UNTOUCHED}},
    {"ED: last surrogate", {0xED, 0xBF, 0xBF}, {1, EILSEQ, UNTOUCHED}},
    {"EE-EF: lowest, just above the surrogates", {0xEE, 0x80, 0x80}, {3, 0, 0xE000}},
    {"EE-EF: highest", {0xEF, 0xBF, 0xBF}, {3, 0, 0xFFFF}},
    {"EE-EF: second below the range", {0xEE, 0x7F, 0x80}, {1, EILSEQ, UNTOUCHED}},
    {"EE-EF: second above the range", {0xEF, 0xC0, 0x80}, {1, EILSEQ, UNTOUCHED}},
    {"noncharacter U+FFFE is a character", {0xEF, 0xBF, 0xBE}, {3, 0, 0xFFFE}},
    {"F0: lowest", {0xF0, 0x90, 0x80, 0x80}, {4, 0, 0x10000}},
    {"F0: highest", {0xF0, 0xBF, 0xBF, 0xBF}, {4, 0, 0x3FFFF}},
    {"F0: second below 90 is overlong", {0xF0, 0x8F, 0xBF, 0xBF}, {1, EILSEQ, UNTOUCHED}},
    {"F0: second above the range", {0xF0, 0xC0, 0x80, 0x80}, {1, EILSEQ, UNTOUCHED}},
    {"F1-F3: lowest", {0xF1, 0x80, 0x80, 0x80}, {4, 0, 0x40000}},
    {"F1-F3: highest", {0xF3, 0xBF, 0xBF, 0xBF}, {4, 0, 0xFFFFF}},
    {"F1-F3: second below the range", {0xF1, 0x7F, 0x80, 0x80}, {1, EILSEQ, UNTOUCHED}},
    {"F1-F3: second above the range", {0xF3, 0xC0, 0x80, 0x80}, {1, EILSEQ, UNTOUCHED}},
    {"F4: lowest", {0xF4, 0x80, 0x80, 0x80}, {4, 0, 0x100000}},
    {"F4: highest is U+10FFFF", {0xF4, 0x8F, 0xBF, 0xBF}, {4, 0, 0x10FFFF}},
    {"F4: second below the range", {0xF4, 0x7F, 0x80, 0x80}, {1, EILSEQ, UNTOUCHED}},
    {"F4: above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, {1, EILSEQ, UNTOUCHED}},
    {"third byte below the range", {0xE1, 0x80, 0x7F}, {2, EILSEQ, UNTOUCHED}},
    {"third byte above the range", {0xE1, 0x80, 0xC0}, {2, EILSEQ, UNTOUCHED}},
    {"third byte of four below the range", {0xF1, 0x80, 0x7F, 0x80}, {2, EILSEQ, UNTOUCHED}},
    {"fourth byte below the range", {0xF1, 0x80, 0x80, 0x7F}, {3, EILSEQ, UNTOUCHED}},
    {"fourth byte above the range", {0xF1, 0x80, 0x80, 0xC0}, {3, EILSEQ, UNTOUCHED}},
    {"overlong two bytes", {0xC0, 0x80}, {1, EILSEQ, UNTOUCHED}},
    {"overlong two bytes from C1", {0xC1, 0xBF}, {1, EILSEQ, UNTOUCHED}},
    {"overlong three bytes", {0xE0, 0x80, 0x80}, {1, EILSEQ, UNTOUCHED}},
    {"overlong four bytes", {0xF0, 0x80, 0x80, 0x80}, {1, EILSEQ, UNTOUCHED}},
    {"F5 never starts a character", {0xF5, 0x80, 0x80, 0x80}, {1, EILSEQ, UNTOUCHED}},
    {"five-byte form", {0xF8, 0x88, 0x80, 0x80, 0x80}, {1, EILSEQ, UNTOUCHED}},
    {"FF", {0xFF}, {1, EILSEQ, UNTOUCHED}},
    {"lone lowest continuation", {0x80, 0x80}, {1, EILSEQ, UNTOUCHED}},
    {"lone highest continuation", {0xBF}, {1, EILSEQ, UNTOUCHED}},
    {"ASCII after a lead is not swallowed", {0xC2, 0x41}, {1, EILSEQ, UNTOUCHED}},
    {"a lead after a lead is not swallowed",
     {0xE1, 0x80, 0xE1, 0x80, 0x80},
     {2, EILSEQ, UNTOUCHED}},
    {"three of four, then ASCII", {0xF0, 0x9F, 0x98, 0x41}, {3, EILSEQ, UNTOUCHED}},
    {"two-byte lead at end of input", {0xC2}, {0, EINVAL, UNTOUCHED}},
    {"three-byte lead at end of input", {0xE1}, {0, EINVAL, UNTOUCHED}},
    {"two of three at end of input", {0xE0, 0xA0}, {0, EINVAL, UNTOUCHED}},
    {"two of three below the surrogates at end of input", {0xED, 0x9F}, {0, EINVAL, UNTOUCHED}},
    {"four-byte lead at end of input", {0xF0}, {0, EINVAL, UNTOUCHED}},
    {"two of four at end of input", {0xF0, 0x9F}, {0, EINVAL, UNTOUCHED}},
    {"three of four at end of input", {0xF4, 0x8F, 0xBF}, {0, EINVAL, UNTOUCHED}},
    {"overlong prefix at end of input is illegal", {0xE0, 0x80}, {1, EILSEQ, UNTOUCHED}},
    {"surrogate prefix at end of input is illegal", {0xED, 0xA0}, {1, EILSEQ, UNTOUCHED}},
    {"broken third byte at end of input is illegal", {0xF0, 0x9F, 0x41}, {2, EILSEQ, UNTOUCHED}},
    {"C0 at end of input is illegal", {0xC0}, {1, EILSEQ, UNTOUCHED}},
    {"F5 at end of input is illegal", {0xF5}, {1, EILSEQ, UNTOUCHED}},
};

TEST(Utf8Reader, ReportsLengthErrorAndIncOfEachRowAndItsEdges) {
    for (const auto &rc : read_cases) {
        SCOPED_TRACE(rc.name);
        // A fresh handle for each row keeps an earlier row from changing the reader's record.
        codec_handle h(utf8_desc);
        EXPECT_EQ(read_with(h, rc.input), rc.expected);
    }
}

// An ill-formed sequence is illegal as far as it could still have been a
// character, and the reader starts again on the byte that broke it.
TEST(Utf8Reader, ReadsUnicodesExampleOfMaximalSubpartsCharacterByCharacter) {
    // The input splits as 61, F1 80 80, E1 80, C2, 62, 80, 63, 80, BF, 64. The lengths below add
    // up to its 13 bytes, so a reader that skips too much or too little shifts every later result.
    const bytes input = {0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2,
                         0x62, 0x80, 0x63, 0x80, 0xBF, 0x64};
    const std::vector<read_result> expected = {
        {1, 0, 'a'},
        {3, EILSEQ, UNTOUCHED},
        {2, EILSEQ, UNTOUCHED},
        {1, EILSEQ, UNTOUCHED},
        {1, 0, 'b'},
        {1, EILSEQ, UNTOUCHED},
        {1, 0, 'c'},
        {1, EILSEQ, UNTOUCHED},
        {1, EILSEQ, UNTOUCHED},
        {1, 0, 'd'},
    };
    codec_handle h(utf8_desc);
    std::vector<read_result> got;
    for (size_t pos = 0; pos < input.size();) {
        // Each read sees all the remaining input, so a sequence is broken by the byte that follows
        // it and not by the end of the buffer.
        got.push_back(read_with(h, input.data() + pos, input.size() - pos));
        // A length of 0 would leave pos where it is and loop forever. The result is stored before
        // the break, so it still shows up in the comparison.
        if (got.back().ret_len <= 0)
            break;
        pos += static_cast<size_t>(got.back().ret_len);
    }
    EXPECT_EQ(got, expected);
}

// The reference: the rows of well-formed sequences as data, matched byte by
// byte, with none of the reader's shortcuts.
struct byte_range {
    // Both ends belong to the range.
    unsigned char lo, hi;
};

// Only the first `length` ranges count. The rest are zero-filled, and the matching loop stops
// before it gets to them.
struct well_formed_row {
    size_t length;
    byte_range bytes[4];
};

constexpr byte_range CONT = {0x80, 0xBF};
// The narrowed second bytes carry the special rules: A0 after E0 and 90 after F0 keep out overlong
// forms, 9F after ED keeps out surrogates, and 8F after F4 keeps out values above U+10FFFF. C0, C1
// and F5 to FF appear in no row.
constexpr well_formed_row WELL_FORMED_ROWS[] = {
    {1, {{0x00, 0x7F}}},
    {2, {{0xC2, 0xDF}, CONT}},
    {3, {{0xE0, 0xE0}, {0xA0, 0xBF}, CONT}},
    {3, {{0xE1, 0xEC}, CONT, CONT}},
    {3, {{0xED, 0xED}, {0x80, 0x9F}, CONT}},
    {3, {{0xEE, 0xEF}, CONT, CONT}},
    {4, {{0xF0, 0xF0}, {0x90, 0xBF}, CONT, CONT}},
    {4, {{0xF1, 0xF3}, CONT, CONT, CONT}},
    {4, {{0xF4, 0xF4}, {0x80, 0x8F}, CONT, CONT}},
};

// Takes the lead byte's marker off, then appends six bits for each continuation byte. E0 A0 80
// gives 0, then 0 * 64 + 0x20 = 32, then 32 * 64 + 0 = 0x800. The sequence must already have
// matched a row, as nothing is checked here.
uint32_t reference_value(const unsigned char *src, size_t length) {
    // Indexed by sequence length; entry 0 only fills the place of a length that does not occur.
    constexpr uint32_t LEAD_BASE[] = {0, 0x00, 0xC0, 0xE0, 0xF0};
    uint32_t value = src[0] - LEAD_BASE[length];
    for (size_t i = 1; i < length; ++i)
        value = value * 64 + (src[i] - 0x80u);
    return value;
}

// The rows' first bytes do not overlap, so the first byte picks the row.
read_result reference_read(const unsigned char *src, size_t n) {
    // The first byte is looked at without a check of n, so callers must pass at least one byte.
    for (const auto &row : WELL_FORMED_ROWS) {
        if (src[0] < row.bytes[0].lo || src[0] > row.bytes[0].hi)
            continue;
        // k counts the bytes that fit the row, starting with the first byte matched above. It
        // therefore is at least 1, and an illegal result always lets the caller move on.
        size_t k = 1;
        while (k < row.length && k < n && src[k] >= row.bytes[k].lo && src[k] <= row.bytes[k].hi)
            ++k;
        // This must come before the test for the end of input: for C2 80 with two bytes left, k
        // equals both the row's length and n, and the character is complete.
        if (k == row.length)
            return {static_cast<int>(k), 0, reference_value(src, k)};
        // Every byte present fits and only the rest is missing, so more input could still complete
        // the character.
        if (k == n)
            return {0, EINVAL, UNTOUCHED};
        return {static_cast<int>(k), EILSEQ, UNTOUCHED};
    }
    // Reached by a first byte that starts no character: 80 to C1 and F5 to FF.
    return {1, EILSEQ, UNTOUCHED};
}

// Only the first len bytes of b belong to the character; the others are zero.
struct encoded {
    std::array<unsigned char, 4> b;
    size_t len;
};

// Uses division and remainder, where 64 is the six bits of a continuation byte. 0x20AC is 8364:
// 8364 / 4096 = 2 gives E2, 8364 / 64 % 64 = 2 gives 82, and 8364 % 64 = 44 gives AC. Surrogates
// and values above 0x10FFFF are not refused, so the caller must leave them out.
encoded reference_encode(uint32_t v) {
    auto u8 = [](uint32_t x) { return static_cast<unsigned char>(x); };
    if (v < 0x80)
        return {{u8(v)}, 1};
    if (v < 0x800)
        return {{u8(0xC0 + v / 64), u8(0x80 + v % 64)}, 2};
    if (v < 0x10000)
        return {{u8(0xE0 + v / 4096), u8(0x80 + v / 64 % 64), u8(0x80 + v % 64)}, 3};
    return {{u8(0xF0 + v / 262144), u8(0x80 + v / 4096 % 64), u8(0x80 + v / 64 % 64),
             u8(0x80 + v % 64)},
            4};
}

// Fails the test with the first few inputs on which the reader and the
// reference disagree; true while there is room for more reports.
class disagreements {
  public:
    bool check(codec_handle &h, const unsigned char *src, size_t n) {
        const read_result got = read_with(h, src, n);
        const read_result want = reference_read(src, n);
        // The count goes up only on a mismatch, because && skips its right side when the results
        // agree. The tenth mismatch is still reported, and then the return value turns false.
        if (got != want && reported_++ < 10)
            ADD_FAILURE() << hex_of(src, n) << ": read " << got << ", reference " << want;
        return reported_ < 10;
    }

  private:
    int reported_ = 0;
};

TEST(Utf8Exhaustive, EveryScalarValueIsWrittenInShortestFormAndReadBack) {
    codec_handle h(utf8_desc);
    // Without this, the first U+FEFF written and read back could be taken as a mark at the start,
    // which stores no character. The loop uses a single handle, so leaving the start once is
    // enough.
    leave_the_start(h);
    int reported = 0;
    for (uint32_t v = 0; v <= 0x10FFFF && reported < 10; ++v) {
        // Surrogates have no well-formed encoding; the next test covers them.
        if (v >= 0xD800 && v <= 0xDFFF)
            continue;
        inc c = UNTOUCHED;
        unsigned char out[4];
        const encoded want = reference_encode(v);
        // The order of the checks matters: c must be filled before it is written, and the bytes in
        // out are compared and read back only once output_char has returned the wanted length.
        // Each step after a failed one is skipped.
        const bool ok =
            utf8_desc.ucs4_to_inc(&c, &v, sizeof v) == 4 && c == v &&
            utf8_desc.output_char(&h.st, c, out, sizeof out) == static_cast<int>(want.len) &&
            memcmp(out, want.b.data(), want.len) == 0 &&
            read_with(h, out, want.len) == read_result{static_cast<int>(want.len), 0, v};
        if (!ok && reported++ < 10)
            ADD_FAILURE() << "U+" << std::hex << v << " expected as "
                          << hex_of(want.b.data(), want.len);
    }
}

TEST(Utf8Exhaustive, EverySurrogateIsRefusedByUcs4ToInc) {
    for (uint32_t v = 0xD800; v <= 0xDFFF; ++v) {
        inc c = UNTOUCHED;
        // Besides the return value of 0, the destination must stay as it was, so a refused value
        // cannot leave a half-done result behind.
        ASSERT_EQ(utf8_desc.ucs4_to_inc(&c, &v, sizeof v), 0) << "U+" << std::hex << v;
        ASSERT_EQ(c, UNTOUCHED);
    }
}

// Every sequence of one to three bytes with exactly its bytes left, and every
// three bytes followed by a continuation byte, which completes a four-byte
// character wherever the three begin one.
TEST(Utf8Exhaustive, EverySequenceUpToThreeBytesReadsAsTheReferenceDoes) {
    codec_handle h(utf8_desc);
    // The reference knows nothing of byte-order marks and gives U+FEFF for EF BB BF, so the reader
    // must be past the start to agree with it.
    leave_the_start(h);
    disagreements d;
    // The last byte stays 80, which fits the fourth position of every four-byte row. F0 90 80 is
    // thus incomplete when checked with three bytes and U+10000 when checked with four.
    unsigned char src[4] = {0, 0, 0, 0x80};
    for (unsigned b0 = 0; b0 < 256; ++b0) {
        src[0] = static_cast<unsigned char>(b0);
        if (!d.check(h, src, 1))
            return;
        for (unsigned b1 = 0; b1 < 256; ++b1) {
            src[1] = static_cast<unsigned char>(b1);
            if (!d.check(h, src, 2))
                return;
            for (unsigned b2 = 0; b2 < 256; ++b2) {
                src[2] = static_cast<unsigned char>(b2);
                // Both lengths are checked for each of the 16,777,216 triples. A false result
                // means ten mismatches were reported, and the test ends instead of flooding the
                // log.
                if (!d.check(h, src, 3) || !d.check(h, src, 4))
                    return;
            }
        }
    }
}

// A step of a byte-order mark case: a read, or what the engine does to the
// reader's record.
enum class action { read, reset, save, restore };

// Only a read uses input and expected; the other actions leave them empty.
struct bom_step {
    action what;
    bytes input;
    read_result expected;
};

struct bom_case {
    const char *name;
    std::vector<bom_step> steps;
};

// These bytes encode U+FEFF: 0xEF - 0xE0 = 15, 15 * 64 + 0x3B = 1019, 1019 * 64 + 0x3F = 0xFEFF.
const bytes MARK = {0xEF, 0xBB, 0xBF};
// A mark is consumed without an error, just like a character. Only the inc left UNTOUCHED tells
// this result from FEFF below.
constexpr read_result NO_CHARACTER = {3, 0, UNTOUCHED};
constexpr read_result FEFF = {3, 0, 0xFEFF};
constexpr read_result LETTER = {1, 0, 0x41};

bom_step read_of(bytes input, read_result expected) {
    return {action::read, std::move(input), expected};
}

// These steps and MARK are copied into bom_cases. Objects in one source file are initialized in
// order of definition, so they must stay above that table.
const bom_step RESET = {action::reset, {}, {}};
const bom_step SAVE = {action::save, {}, {}};
const bom_step RESTORE = {action::restore, {}, {}};

// A character, a mark or illegal input ends the start, while incomplete input does not, as none of
// it was consumed. A restore goes back to the latest save: with saves before and after the first
// letter, the reader returns to the state after it, and the mark that follows is U+FEFF.
const bom_case bom_cases[] = {
    {"at the start, before a character",
     {read_of({0xEF, 0xBB, 0xBF, 0x41}, NO_CHARACTER), read_of({0x41}, LETTER)}},
    {"a second mark is U+FEFF", {read_of(MARK, NO_CHARACTER), read_of(MARK, FEFF)}},
    {"after a character", {read_of({0x41}, LETTER), read_of(MARK, FEFF)}},
    {"after NUL", {read_of({0x00}, {1, 0, 0}), read_of(MARK, FEFF)}},
    {"after an illegal byte", {read_of({0xFF}, {1, EILSEQ, UNTOUCHED}), read_of(MARK, FEFF)}},
    {"after an ill-formed sequence",
     {read_of({0xF0, 0x9F, 0x98, 0xEF}, {3, EILSEQ, UNTOUCHED}), read_of(MARK, FEFF)}},
    {"after an incomplete mark at end of input",
     {read_of({0xEF, 0xBB}, {0, EINVAL, UNTOUCHED}), read_of(MARK, NO_CHARACTER)}},
    {"after an incomplete character at end of input",
     {read_of({0xF0, 0x9F}, {0, EINVAL, UNTOUCHED}), read_of(MARK, NO_CHARACTER)}},
    {"after a reset", {read_of({0x41}, LETTER), RESET, read_of(MARK, NO_CHARACTER)}},
    {"after a mark and a reset", {read_of(MARK, NO_CHARACTER), RESET, read_of(MARK, NO_CHARACTER)}},
    {"after a roll-back to the start",
     {SAVE, read_of({0x41}, LETTER), RESTORE, read_of(MARK, NO_CHARACTER)}},
    {"read again after a roll-back over it",
     {SAVE, read_of(MARK, NO_CHARACTER), RESTORE, read_of(MARK, NO_CHARACTER)}},
    {"after a roll-back to a later checkpoint",
     {SAVE, read_of({0x41}, LETTER), SAVE, read_of({0x42}, {1, 0, 0x42}), RESTORE,
      read_of(MARK, FEFF)}},
    {"a reset also resets the checkpoint",
     {read_of({0x41}, LETTER), SAVE, RESET, RESTORE, read_of(MARK, NO_CHARACTER)}},
};

TEST(Utf8ByteOrderMark, IsNoCharacterOnlyAsTheFirstBytesAfterAReset) {
    for (const auto &bc : bom_cases) {
        SCOPED_TRACE(bc.name);
        // All steps of a case share this handle, since the reader's record must carry over from
        // step to step.
        codec_handle h(utf8_desc);
        void *const record = h.st.from_enc_udata;
        for (size_t i = 0; i < bc.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const bom_step &s = bc.steps[i];
            switch (s.what) {
            case action::read:
                EXPECT_EQ(read_with(h, s.input), s.expected);
                break;
            case action::reset:
                ASSERT_GT(utf8_desc.init_udata(&h.st.from_enc_udata), 0);
                // A reset must work on the record the handle already holds; a different pointer
                // here would mean that the record had been replaced.
                EXPECT_EQ(h.st.from_enc_udata, record);
                break;
            case action::save:
                utf8_desc.save_udata(h.st.from_enc_udata);
                break;
            case action::restore:
                utf8_desc.restore_udata(h.st.from_enc_udata);
                break;
            }
        }
    }
}

TEST(Utf8ByteOrderMark, ReaderKeepsToTheSourceRecord) {
    codec_handle h(utf8_desc);
    // A copy, not a pointer: the later comparison needs the values from before the reads, and a
    // pointer would only show the current ones.
    const utf8_udata writer_before = *static_cast<utf8_udata *>(h.st.to_enc_udata);
    // The mark and the letter are both read so that either kind of read would be caught changing
    // the writer's record.
    EXPECT_EQ(read_with(h, MARK), NO_CHARACTER);
    EXPECT_EQ(read_with(h, {0x41}), LETTER);
    const auto *writer_after = static_cast<utf8_udata *>(h.st.to_enc_udata);
    EXPECT_EQ(writer_after->at_start, writer_before.at_start);
    EXPECT_EQ(writer_after->saved_at_start, writer_before.saved_at_start);
}

// Each row gives the inc, the room in bytes, the error expected and the bytes expected. Most rooms
// are exact or one byte short, to catch a wrong limit. An inc that is no scalar value becomes
// U+FFFD and needs three bytes of its own, so 0xD800 with room for two fails with E2BIG.
const write_case write_cases[] = {
    {"NUL", 0x00, 1, 0, {0x00}},
    {"highest one byte", 0x7F, 1, 0, {0x7F}},
    {"lowest two bytes", 0x80, 2, 0, {0xC2, 0x80}},
    {"highest two bytes", 0x7FF, 2, 0, {0xDF, 0xBF}},
    {"lowest three bytes", 0x800, 3, 0, {0xE0, 0xA0, 0x80}},
    {"just below the surrogates", 0xD7FF, 3, 0, {0xED, 0x9F, 0xBF}},
    {"just above the surrogates", 0xE000, 3, 0, {0xEE, 0x80, 0x80}},
    {"U+FEFF as a character", 0xFEFF, 3, 0, {0xEF, 0xBB, 0xBF}},
    {"highest three bytes", 0xFFFF, 3, 0, {0xEF, 0xBF, 0xBF}},
    {"lowest four bytes", 0x10000, 4, 0, {0xF0, 0x90, 0x80, 0x80}},
    {"highest scalar value", 0x10FFFF, 4, 0, {0xF4, 0x8F, 0xBF, 0xBF}},
    {"spare room stays untouched", 0x41, 8, 0, {0x41}},
    {"one byte in no room", 0x41, 0, E2BIG, {}},
    {"two bytes in one", 0x80, 1, E2BIG, {}},
    {"three bytes in two", 0x800, 2, E2BIG, {}},
    {"four bytes in three", 0x10FFFF, 3, E2BIG, {}},
    {"first surrogate is written as U+FFFD", 0xD800, 3, 0, {0xEF, 0xBF, 0xBD}},
    {"last surrogate is written as U+FFFD", 0xDFFF, 3, 0, {0xEF, 0xBF, 0xBD}},
    {"above U+10FFFF is written as U+FFFD", 0x110000, 4, 0, {0xEF, 0xBF, 0xBD}},
    {"no-character inc is written as U+FFFD", NO_CHARACTER_INC, 4, 0, {0xEF, 0xBF, 0xBD}},
    {"U+FFFD in place of a surrogate needs its room", 0xD800, 2, E2BIG, {}},
};

// Each row is written from a fresh handle: no row may begin with a mark.
TEST(Utf8Writer, WritesTheShortestFormOrFailsWithE2big) {
    for (const auto &wc : write_cases) {
        SCOPED_TRACE(wc.name);
        codec_handle h(utf8_desc);
        // Must be at least as large as the largest room_bytes in the table, which is 8.
        unsigned char out[8];
        memset(out, 0xAA, sizeof out);
        EXPECT_EQ(utf8_desc.output_char(&h.st, wc.c, out, wc.room_bytes),
                  static_cast<int>(wc.expected.size()));
        EXPECT_EQ(h.st._errno, wc.errno_after);
        bytes want = wc.expected;
        // Padding the expected bytes with the same filler makes the comparison cover the whole
        // buffer, so a write past the character, or any write on E2BIG, fails the row.
        want.resize(sizeof out, 0xAA);
        EXPECT_EQ(bytes(out, out + sizeof out), want);
    }
}

struct to_inc_case {
    const char *name;
    std::vector<uint32_t> ucs4;
    bool representable;
};

// The rows with several values put the bad one first or last, so checking only one end of the
// character is not enough to pass.
const to_inc_case to_inc_cases[] = {
    {"NUL", {0x00}, true},
    {"highest scalar value", {0x10FFFF}, true},
    {"noncharacter", {0xFFFE}, true},
    {"U+FEFF", {0xFEFF}, true},
    {"first surrogate", {0xD800}, false},
    {"last surrogate", {0xDFFF}, false},
    {"above U+10FFFF", {0x110000}, false},
    {"largest UCS-4 value", {0x7FFFFFFF}, false},
    {"no-character value", {NO_CHARACTER_INC}, false},
    {"base and combining mark", {0x41, 0x301}, true},
    {"four values", {0x10000, 0x41, 0xE000, 0x10FFFF}, true},
    {"a surrogate last spoils the character", {0x41, 0x42, 0xDC00}, false},
    {"a value above U+10FFFF first spoils the character", {0x110000, 0x41}, false},
};

TEST(Utf8Ucs4ToInc, GivesEachValueAsAnIncOrRefusesTheWholeCharacter) {
    for (const auto &tc : to_inc_cases) {
        SCOPED_TRACE(tc.name);
        // The extra element at the end is a guard: it must still be UNTOUCHED after the
        // conversion.
        std::vector<inc> dst(tc.ucs4.size() + 1, UNTOUCHED);
        // Lengths are in bytes, not values: {0x41, 0x301} passes 8 and expects 8 back.
        const size_t len = tc.ucs4.size() * sizeof(uint32_t);
        EXPECT_EQ(utf8_desc.ucs4_to_inc(dst.data(), tc.ucs4.data(), len),
                  tc.representable ? static_cast<int>(len) : 0);
        std::vector<inc> want(tc.ucs4.size() + 1, UNTOUCHED);
        // For a refused character want stays UNTOUCHED throughout, so good values ahead of the bad
        // one must not be stored either: {0x41, 0x42, 0xDC00} leaves all of dst alone.
        if (tc.representable)
            std::copy(tc.ucs4.begin(), tc.ucs4.end(), want.begin());
        EXPECT_EQ(dst, want);
    }
}

TEST(Utf8IncToUcs4, IsTheIdentity) {
    for (inc c : {0x00u, 0x41u, 0xFEFFu, 0x10FFFFu}) {
        uint32_t ucs4 = UNTOUCHED;
        size_t ucs4_len = 0;
        // The length of 4 is given twice, as the return value and through ucs4_len, and both are
        // checked.
        EXPECT_EQ(utf8_desc.inc_to_ucs4(&ucs4, &ucs4_len, c), 4);
        EXPECT_EQ(ucs4, c);
        EXPECT_EQ(ucs4_len, 4u);
    }
}

struct assertion_case {
    const char *name;
    std::function<void()> call;
    const char *function;
    const char *expression;
};

// Must match the text of the reader's assertion, so a change to that condition has to be repeated
// here. Several conditions share one expression, which is why both reader rows expect the same
// string.
const char *const reader_precondition =
    "st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0";
const char *const to_inc_precondition = "ucs4_len != 0 && ucs4_len % sizeof(uint32_t) == 0 && "
                                        "ucs4_len <= MAX_INCS_PER_CHARACTER * sizeof(inc)";

// Calls the reader directly because read_with would clear the pending error that one of the rows
// needs. src_len may be at most 1, the size of the input.
void read_with_pending(int pending_errno, size_t src_len) {
    generic_iconv_state st{};
    st._errno = pending_errno;
    const unsigned char input[] = {0x41};
    inc out = 0;
    utf8_desc.read_char(&st, input, src_len, &out);
}

void convert_values(size_t ucs4_len) {
    // One value more than a character may have, so that even the oversized row describes memory
    // that exists and only the length breaks the precondition.
    const uint32_t ucs4[MAX_INCS_PER_CHARACTER + 1] = {};
    inc dst[MAX_INCS_PER_CHARACTER + 1];
    utf8_desc.ucs4_to_inc(dst, ucs4, ucs4_len);
}

// Each row breaks one condition. A length of 6 is one and a half values: it is not 0, but 6 % 4
// leaves 2.
const assertion_case assertion_cases[] = {
    {"reader given no input", [] { read_with_pending(0, 0); }, "read_utf8_char",
     reader_precondition},
    {"reader called with an error pending", [] { read_with_pending(EILSEQ, 1); }, "read_utf8_char",
     reader_precondition},
    {"no value to convert", [] { convert_values(0); }, "ucs4_to_utf8_incs", to_inc_precondition},
    {"part of a value", [] { convert_values(6); }, "ucs4_to_utf8_incs", to_inc_precondition},
    {"more values than incs may be stored",
     [] { convert_values((MAX_INCS_PER_CHARACTER + 1) * sizeof(uint32_t)); }, "ucs4_to_utf8_incs",
     to_inc_precondition},
};

TEST(Utf8CodecDeathTest, BrokenPreconditionsAbortWithTheirExpression) {
    for (const auto &ac : assertion_cases) {
        SCOPED_TRACE(ac.name);
        // The call runs in a child process, so its abort does not end the test program and the
        // remaining rows still run.
        EXPECT_DEATH(ac.call(), assertion_regex("encodings/UTF-8", ac.function, ac.expression));
    }
}

} // namespace
