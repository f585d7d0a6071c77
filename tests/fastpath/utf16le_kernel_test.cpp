// The fast path of BIG5-HKSCS:2004 into UTF-16LE against the one into
// UCS-4LE, whose walk it shares: on the same text, driven as the engine
// drives a fast path (called again after each character it leaves, which
// the test steps past itself), its output must be the UCS-4LE output
// narrowed to UTF-16LE, plane 2 as surrogate pairs, however the input and
// the room are cut, and it must write nothing past what it converts. Built
// once per kernel: as the path chooses it, and with ICV_FAST_PATH=sse2.
#include "encodings/big5hk_unicode_tab.h"
#include "generic_iconv/generic_iconv.h"
#include "modules/BIG5-HKSCS2004_to_UCS-4LE_fast_path.h"
#include "modules/BIG5-HKSCS2004_to_UTF-16LE_fast_path.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using bytes = std::vector<unsigned char>;
using fast_path_function = void (*)(generic_iconv_state *, char **, size_t *, char **, size_t *);

constexpr unsigned char CANARY = 0xA5;

// A handle's state as the engine gives it to a fast path: the paths look
// only at whether it serves a string call.
struct kernel_state {
    explicit kernel_state(bool string_mode) { st.via_iconvstr = string_mode ? 1 : 0; }

    generic_iconv_state st{};
};

// The value of the character at `at`, by the sorted table; 0 for a byte or
// pair that is no character (the test steps past one byte of it).
uint32_t table_value(const bytes &text, size_t at, size_t *length) {
    const unsigned char lead = text[at];
    *length = 1;
    if (lead < 0x80)
        return lead;
    if (at + 1 == text.size())
        return 0;
    const uint32_t key = uint32_t{lead} << 8 | text[at + 1];
    const code_pair *const entry =
        std::lower_bound(std::begin(big5hk_unicode_tab), std::end(big5hk_unicode_tab), key,
                         [](const code_pair &p, uint32_t k) { return p.key < k; });
    if (entry == std::end(big5hk_unicode_tab) || entry->key != key)
        return 0;
    *length = 2;
    return entry->value;
}

void append_ucs4le(bytes &out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

void append_unit(bytes &out, uint32_t unit) {
    out.push_back(static_cast<unsigned char>(unit));
    out.push_back(static_cast<unsigned char>(unit >> 8));
}

bytes narrowed_to_utf16le(const bytes &ucs4le) {
    bytes out;
    for (size_t i = 0; i + 4 <= ucs4le.size(); i += 4) {
        const uint32_t value = ucs4le[i] | ucs4le[i + 1] << 8 | ucs4le[i + 2] << 16 |
                               static_cast<uint32_t>(ucs4le[i + 3]) << 24;
        if (value < 0x10000) {
            append_unit(out, value);
        } else {
            append_unit(out, 0xD800 | (value - 0x10000) >> 10);
            append_unit(out, 0xDC00 | ((value - 0x10000) & 0x3FF));
        }
    }
    return out;
}

// One call of a fast path on text[from, from + in_bytes) into `room_bytes`
// of room; appends what it wrote and returns what it consumed. The bytes of
// room it did not write must keep the canary.
size_t call_once(fast_path_function fast, generic_iconv_state *st, const bytes &text, size_t from,
                 size_t in_bytes, size_t room_bytes, bytes &out) {
    bytes room(room_bytes + 1, CANARY);
    char *in = reinterpret_cast<char *>(const_cast<unsigned char *>(text.data() + from));
    size_t in_left = in_bytes;
    char *dst = reinterpret_cast<char *>(room.data());
    size_t room_left = room_bytes;
    fast(st, &in, &in_left, &dst, &room_left);
    EXPECT_LE(room_left, room_bytes) << "wrote past the room";
    const size_t written = room_bytes - std::min(room_left, room_bytes);
    EXPECT_EQ(dst, reinterpret_cast<char *>(room.data() + written));
    for (size_t k = written; k < room.size(); ++k)
        EXPECT_EQ(room[k], CANARY) << "byte " << k << " past the " << written << " written";
    out.insert(out.end(), room.begin(), room.begin() + static_cast<ptrdiff_t>(written));
    return in_bytes - in_left;
}

// The whole text as the engine would take it through the fast path, the
// first call cut to `first_in_bytes` of input and `first_room_bytes` of
// room; each character the path leaves is written by the test, its value
// from the table (nothing for a byte that is no character), in the form
// `append` gives.
template <typename Append>
bytes convert_whole(fast_path_function fast, bool string_mode, const bytes &text,
                    size_t first_in_bytes, size_t first_room_bytes, Append append) {
    kernel_state state(string_mode);
    bytes out;
    size_t at = call_once(fast, &state.st, text, 0, first_in_bytes, first_room_bytes, out);
    const size_t ample_room = 4 * text.size() + 8;
    while (at < text.size()) {
        at += call_once(fast, &state.st, text, at, text.size() - at, ample_room, out);
        if (at == text.size())
            break;
        size_t length = 0;
        const uint32_t value = table_value(text, at, &length);
        if (value != 0 || text[at] == 0)
            append(out, value);
        at += length;
    }
    return out;
}

bytes ucs4le_of(bool string_mode, const bytes &text) {
    return convert_whole(big5hk_to_ucs4le_fast_path, string_mode, text, text.size(),
                         4 * text.size() + 8, append_ucs4le);
}

bytes utf16le_of(bool string_mode, const bytes &text, size_t first_in_bytes,
                 size_t first_room_bytes) {
    return convert_whole(big5hk_to_utf16le_fast_path, string_mode, text, first_in_bytes,
                         first_room_bytes, [](bytes &out, uint32_t value) {
                             bytes narrowed =
                                 narrowed_to_utf16le({static_cast<unsigned char>(value),
                                                      static_cast<unsigned char>(value >> 8),
                                                      static_cast<unsigned char>(value >> 16), 0});
                             out.insert(out.end(), narrowed.begin(), narrowed.end());
                         });
}

// The codes of the table whose values are of the BMP, and of plane 2.
struct codes {
    std::vector<uint16_t> bmp;
    std::vector<uint16_t> plane2;
};

codes table_codes() {
    codes c;
    for (const code_pair &entry : big5hk_unicode_tab)
        (entry.value < 0x10000 ? c.bmp : c.plane2).push_back(static_cast<uint16_t>(entry.key));
    return c;
}

// Shares per thousand of each kind of piece a text is drawn from; a run
// is at least a window long, so that whole windows of one kind occur.
struct mix {
    const char *name;
    int ascii, bmp, plane2, nul, illegal, ascii_run, two_byte_run;
};

constexpr mix MIXES[] = {
    {"document", 300, 640, 2, 0, 0, 30, 28},
    {"plane 2 and stops", 250, 450, 200, 30, 40, 15, 15},
    {"two-byte runs", 20, 300, 30, 0, 0, 0, 650},
    {"ascii runs with nuls", 400, 100, 10, 40, 0, 450, 0},
};

void PrintTo(const mix &m, std::ostream *os) {
    *os << m.name;
}

bytes text_of(const mix &m, size_t pieces, unsigned seed) {
    static const codes c = table_codes();
    std::mt19937 random(seed);
    auto pick = [&](const std::vector<uint16_t> &from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    };
    auto push_code = [](bytes &text, uint16_t code) {
        text.push_back(static_cast<unsigned char>(code >> 8));
        text.push_back(static_cast<unsigned char>(code));
    };
    const int total = m.ascii + m.bmp + m.plane2 + m.nul + m.illegal + m.ascii_run + m.two_byte_run;
    bytes text;
    for (size_t piece = 0; piece < pieces; ++piece) {
        int draw = std::uniform_int_distribution<int>(0, total - 1)(random);
        if ((draw -= m.ascii) < 0) {
            text.push_back(static_cast<unsigned char>(' ' + random() % 95));
        } else if ((draw -= m.bmp) < 0) {
            push_code(text, pick(c.bmp));
        } else if ((draw -= m.plane2) < 0) {
            push_code(text, pick(c.plane2));
        } else if ((draw -= m.nul) < 0) {
            text.push_back(0);
        } else if ((draw -= m.illegal) < 0) {
            const unsigned char illegal[] = {0x80, 0xFF, 0x81};
            text.push_back(illegal[random() % 3]);
        } else if ((draw -= m.ascii_run) < 0) {
            text.insert(text.end(), 64 + random() % 100,
                        static_cast<unsigned char>('a' + random() % 26));
        } else {
            for (size_t k = 0; k < 32 + random() % 40; ++k)
                push_code(text, pick(c.bmp));
        }
    }
    return text;
}

class Utf16leKernel : public testing::TestWithParam<mix> {};

TEST_P(Utf16leKernel, WritesTheUcs4leKernelsOutputNarrowed) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const bytes text = text_of(GetParam(), 3000, seed);
        for (const bool string_mode : {false, true}) {
            const bytes expected = narrowed_to_utf16le(ucs4le_of(string_mode, text));
            EXPECT_EQ(utf16le_of(string_mode, text, text.size(), 2 * text.size() + 8), expected)
                << "seed " << seed << (string_mode ? ", string mode" : "");
        }
    }
}

TEST_P(Utf16leKernel, GivesTheSameOutputWhereverTheFirstCallsInputEnds) {
    const bytes text = text_of(GetParam(), 80, 7);
    const bytes expected = narrowed_to_utf16le(ucs4le_of(false, text));
    for (size_t cut = 0; cut <= text.size(); ++cut)
        ASSERT_EQ(utf16le_of(false, text, cut, 2 * text.size() + 8), expected) << "cut " << cut;
}

// Room cut anywhere, a surrogate pair's half included: the path writes
// whole characters only and nothing past them (the canary), and the rest
// follows on as if the call had had room.
TEST_P(Utf16leKernel, GivesTheSameOutputWhereverTheFirstCallsRoomEnds) {
    const bytes text = text_of(GetParam(), 80, 11);
    const bytes expected = narrowed_to_utf16le(ucs4le_of(true, text));
    for (size_t room = 0; room <= expected.size(); ++room)
        ASSERT_EQ(utf16le_of(true, text, text.size(), room), expected) << "room " << room;
}

INSTANTIATE_TEST_SUITE_P(Mixes, Utf16leKernel, testing::ValuesIn(MIXES),
                         [](const testing::TestParamInfo<mix> &info) {
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

} // namespace
