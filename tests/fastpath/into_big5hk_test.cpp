// The fast paths into BIG5-HKSCS:2004 (each that the build has: from UCS-4LE
// and from UTF-8) against the same modules built without them: random
// inputs, flags, string mode and chunkings must give identical results,
// pointer and count updates, errno, output bytes and handle state, the
// source's private record among it. Each test runs once per pair and kernel
// that converts ASCII runs, with the build that uses it.
#include "tests/fastpath/differential.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>

namespace {

using icv_fastpath::random_flags;
using icv_fastpath::single_call;
using icv_test::utf8;

constexpr icv_fastpath::script_sizes SIZES{160, 48};
constexpr uint32_t BYTE_ORDER_MARK = 0xFEFF;

// Values with a code: Latin letters of the HKSCS rows, common and HKSCS
// ideographs, plane 2, the Private Use character of a composed code, and
// the marks that end a composition item.
constexpr uint32_t MAPPED[] = {0x00A2, 0x00FC,  0x0100,  0x4E00, 0x5344, 0x9F98,
                               0xF325, 0x2010C, 0x2F9D4, 0x0304, 0x030C};
// Values that the reader reads but that have no code, U+FEFF among them.
constexpr uint32_t WITHOUT_CODE[] = {0x0080,  0x00C2,  0xE000,   0xFFFE,         0x10000,
                                     0x1F600, 0x3FFFF, 0x10FFFF, BYTE_ORDER_MARK};

// A Unicode source as the tests write it: its form of a value, and byte
// sequences its reader refuses.
struct unicode_source {
    std::string (*encode)(uint32_t value);
    std::vector<std::string> refused;
};

const unicode_source &source_of(const icv_fastpath::fast_path_case &c) {
    static const unicode_source ucs4le_source{
        [](uint32_t value) { return icv_test::ucs4le(value); },
        {icv_test::ucs4le(0xFFFF), icv_test::ucs4le(0xD800), icv_test::ucs4le(0xDFFF),
         icv_test::ucs4le(0x80000000), icv_test::ucs4le(0xFFFFFFFF)}};
    // Overlong forms (one of them of a mapped character, U+00A2 in three
    // bytes), surrogates, values beyond U+10FFFF, bytes that never start a
    // character, continuation bytes alone, and sequences broken off before
    // an ASCII byte (a continuation byte after it or not) or before another
    // first byte.
    static const unicode_source utf8_source{
        utf8,
        {"\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xC2x", "\xE0\x80\x80", "\xE0\x9F\xBF",
         "\xE0\x82\xA2", "\xED\xA0\x80", "\xED\xBF\xBF", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80",
         "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xFF", "\xE4\xB8x", "\xE4x\x80",
         "\xF0\xA0\x84\xE4", "\xC3\xC3\x8A"}};
    if (c.source == "UTF-8")
        return utf8_source;
    if (c.source == "UCS-4LE")
        return ucs4le_source;
    throw std::invalid_argument("the tests write no text in " + c.source);
}

class IntoBig5hk : public icv_fastpath::fast_vs_plain {
  protected:
    std::string encode(uint32_t value) const { return source_of(GetParam()).encode(value); }

    std::string encode(std::initializer_list<uint32_t> values) const {
        std::string s;
        for (uint32_t v : values)
            s += encode(v);
        return s;
    }

    std::string encode_ascii(std::string_view ascii) const {
        std::string s;
        for (unsigned char c : ascii)
            s += encode(c);
        return s;
    }

    const std::vector<std::string> &refused() const { return source_of(GetParam()).refused; }

    // The first bytes of a value's form, as the end of the input may cut
    // it off; the whole form when it is a single byte.
    std::string cut_off(uint32_t value, std::mt19937 &rng) const {
        const std::string form = encode(value);
        return form.size() == 1 ? form : form.substr(0, 1 + rng() % (form.size() - 1));
    }

    // Input that exercises every route: long ASCII runs (the block path),
    // NULs, mapped values, values without a code, refused sequences, Ê and ê
    // with and without a mark after them, hex sequences, a byte-order mark
    // at the start, and a value cut off at the end.
    std::string random_input(std::mt19937 &rng, size_t pieces) const {
        std::string s = rng() % 3 == 0 ? encode(BYTE_ORDER_MARK) : "";
        for (size_t i = 0; i < pieces; ++i) {
            switch (rng() % 9) {
            case 0:
                s += encode_ascii(std::string(rng() % 40, static_cast<char>('a' + rng() % 26)));
                break;
            case 1:
                s += encode(0);
                break;
            case 2:
            case 3:
                s += encode(MAPPED[rng() % std::size(MAPPED)]);
                break;
            case 4:
                s += rng() % 2 ? encode(WITHOUT_CODE[rng() % std::size(WITHOUT_CODE)])
                               : refused()[rng() % refused().size()];
                break;
            case 5:
                s += encode(rng() % 2 ? 0x00CA : 0x00EA);
                if (rng() % 2)
                    s += encode(rng() % 2 ? 0x0304 : 0x030C);
                break;
            case 6:
                s += encode_ascii(rng() % 2 ? "IL--4" : "NI--C");
                s += encode("0123456789AbcdeZ"[rng() % 16]);
                break;
            case 7: {
                const uint32_t value = static_cast<uint32_t>(rng() % 0x30000);
                s += value >= 0xD800 && value <= 0xDFFF ? encode(value + 0x800) : encode(value);
                break;
            }
            default:
                s += encode(static_cast<uint32_t>(rng() % 0x80));
            }
        }
        if (rng() % 4 == 0)
            s += cut_off(MAPPED[rng() % std::size(MAPPED)], rng);
        return s;
    }

    // Pieces that hex restoration meets beside its prefixes: values whose
    // bytes hold a prefix's characters (U+4E49 is "I" and "N" in UCS-4LE,
    // U+2D2D two "-"), Ê and its mark, NUL, a refused sequence.
    std::vector<std::string> hex_neighbours() const {
        std::vector<std::string> others;
        for (uint32_t value : {0x4E00u, 0x4E49u, 0x4C49u, 0x2D2Du, 0x00CAu, 0x0304u, 0x2010Cu, 0u})
            others.push_back(encode(value));
        others.push_back(refused().front());
        return others;
    }

    // ASCII, BMP and plane-2 values in an order that puts every kind of
    // value at every position of a block and of a batch.
    std::vector<uint32_t> mixed_values(size_t count) const {
        static const uint32_t values[] = {'x', 'y', 0x4E00, 0x00A2, 0x2010C, 0x9F98, 0xF325};
        std::mt19937 rng(5);
        std::vector<uint32_t> v;
        for (size_t i = 0; i < count; ++i)
            v.push_back(values[rng() % std::size(values)]);
        return v;
    }
};

INSTANTIATE_TEST_SUITE_P(
    Pairs, IntoBig5hk,
    ::testing::ValuesIn(icv_fastpath::built_fast_path_cases(icv_fastpath::into_big5hk)),
    icv_fastpath::case_name);
// A build without fast paths (not x86-64) has no case to run.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(IntoBig5hk);

TEST_P(IntoBig5hk, ChunkedConversionsMatchThePlainRouteCallForCall) {
    std::mt19937 rng(20261221);
    for (int round = 0; round < 3000; ++round) {
        const std::string input = random_input(rng, 1 + rng() % 40);
        const uint32_t flags = random_flags(rng);
        const bool string_mode = rng() % 3 == 0;
        const uint32_t seed = static_cast<uint32_t>(rng());
        ASSERT_NO_FATAL_FAILURE(expect_same_steps(input, flags, string_mode, seed, SIZES, round));
    }
}

TEST_P(IntoBig5hk, OneShotStringConversionsMatchThePlainRoute) {
    std::mt19937 rng(8);
    for (int round = 0; round < 3000; ++round) {
        const std::string input = random_input(rng, 1 + rng() % 40);
        const uint32_t flags = random_flags(rng);
        const size_t room = rng() % 2 ? 24 * input.size() + 64 : rng() % 64;
        ASSERT_EQ(icv_fastpath::string_call(fast(), input, flags, room),
                  icv_fastpath::string_call(plain(), input, flags, room))
            << "round " << round;
    }
}

// A reset puts the reader back at the start, where a byte-order mark stands
// for no character: texts with and without one, each followed by a flush or
// not, through one handle, with room for everything or for a few bytes.
TEST_P(IntoBig5hk, EveryResetStartsTheRecordAfreshAsThePlainRouteDoes) {
    std::mt19937 rng(11);
    const std::vector<uint32_t> values = mixed_values(120);
    for (int round = 0; round < 300; ++round) {
        const uint32_t flags = random_flags(rng);
        auto run = [&](const icv_test::module &m, uint32_t seed) {
            std::mt19937 calls(seed);
            void *cd = m.open_attr(static_cast<int>(flags), nullptr);
            std::vector<icv_fastpath::step_result> steps;
            auto record = [&](const icv_test::call_result &r) {
                steps.push_back(icv_fastpath::step_of(r, cd, records()));
            };
            const icv_test::call_rules call_rules = rules()(flags, false);
            for (int text = 0; text < 6; ++text) {
                std::string input = calls() % 2 ? encode(BYTE_ORDER_MARK) : "";
                const size_t first = calls() % values.size();
                const size_t end = std::min(values.size(), first + calls() % 60);
                for (size_t i = first; i < end; ++i)
                    input += encode(values[i]);
                const size_t room = calls() % 3 == 0 ? 1 + calls() % 8 : 1 << 12;
                record(icv_test::convert(m, cd, input, room, call_rules));
                if (calls() % 2)
                    record(icv_test::flush(m, cd, 1 << 12, call_rules));
            }
            m.close(cd);
            return steps;
        };
        const uint32_t seed = static_cast<uint32_t>(rng());
        ASSERT_EQ(run(fast(), seed), run(plain(), seed)) << "round " << round;
    }
}

// Long inputs take the bulk routes; a single change at any value must stop
// or divert them exactly where the plain route does, whatever the policy
// does with what they leave, and with the room ending before, at and after
// a block or batch. An input may end in the first bytes of a value. The
// policies and string mode take turns along the positions.
TEST_P(IntoBig5hk, LongTextWithOneDisturbanceMatchesThePlainRoute) {
    // Both longer than a batch of UTF-8 input.
    const std::vector<uint32_t> backgrounds[] = {std::vector<uint32_t>(160, 'x'), mixed_values(80)};
    std::vector<std::string> disturbances = {
        encode(0),      encode(BYTE_ORDER_MARK),  encode(0x0080),
        encode(0x00CA), encode({0x00EA, 0x0304}), encode({0x00CA, 'A'}),
        encode(0x030C), encode({0x00EA, 0x00CA})};
    for (const std::string &r : refused())
        disturbances.push_back(r);
    const uint32_t policies[] = {0,
                                 FLAG_ILLEGAL_DROP,
                                 FLAG_ILLEGAL_SUBST,
                                 FLAG_ILLEGAL_TO_HEX,
                                 FLAG_NON_ID_DROP,
                                 FLAG_NON_ID_TO_HEX};
    size_t turn = 0;
    for (const std::vector<uint32_t> &background : backgrounds) {
        for (const std::string &d : disturbances) {
            for (size_t at = 0; at < background.size(); ++at) {
                std::string input;
                for (size_t i = 0; i < background.size(); ++i)
                    input += i == at ? d : encode(background[i]);
                for (size_t cut : {size_t{0}, size_t{1}, size_t{2}}) {
                    const std::string cut_input = input.substr(0, input.size() - cut);
                    const uint32_t policy = policies[turn % std::size(policies)];
                    const bool string_mode = turn / std::size(policies) % 2;
                    ++turn;
                    for (size_t room : edge_rooms()) {
                        ASSERT_EQ(single_call(fast(), cut_input, policy, string_mode, room,
                                              records(), rules()),
                                  single_call(plain(), cut_input, policy, string_mode, room,
                                              records(), rules()))
                            << ::testing::PrintToString(d) << " at " << at << " cut " << cut
                            << " policy " << std::hex << policy << std::dec << " room " << room
                            << " string mode " << string_mode;
                    }
                }
            }
        }
    }
}

// Hex restoration runs the fast path up to where a sequence may begin:
// values whose bytes hold a prefix's characters, Ê and its mark, a value
// cut off at the end, and text longer than the search looks ahead at once
// must all give what the plain route gives.
TEST_P(IntoBig5hk, HexRestorationMatchesThePlainRouteCallForCall) {
    std::mt19937 rng(2400);
    const std::vector<std::string> others = hex_neighbours();
    const auto ascii = [this](std::string_view text) { return encode_ascii(text); };
    for (int round = 0; round < 3000; ++round) {
        std::string input = icv_fastpath::hex_rich_text(rng, 1 + rng() % 30, ascii, others);
        if (rng() % 3 == 0)
            input += cut_off(0x4E00, rng);
        const uint32_t flags = icv_fastpath::random_restoring_flags(rng);
        const bool string_mode = rng() % 4 == 0;
        const uint32_t seed = static_cast<uint32_t>(rng());
        ASSERT_NO_FATAL_FAILURE(expect_same_steps(input, flags, string_mode, seed, SIZES, round));
    }
}

TEST_P(IntoBig5hk, HexRestorationOnLongTextMatchesThePlainRoute) {
    std::mt19937 rng(2401);
    const std::vector<std::string> others = hex_neighbours();
    const auto ascii = [this](std::string_view text) { return encode_ascii(text); };
    for (int round = 0; round < 40; ++round) {
        std::string input;
        for (uint32_t value : mixed_values(5000 + rng() % 8000))
            input += encode(value);
        for (int n = rng() % 4; n != 0; --n) {
            const std::string piece = icv_fastpath::hex_rich_text(rng, 3, ascii, others);
            const size_t unit = encode('x').size();
            input.insert(rng() % (input.size() / unit) * unit, piece);
        }
        const uint32_t flags = icv_fastpath::random_restoring_flags(rng);
        for (size_t room : {size_t{1} << 20, edge_rooms()[rng() % edge_rooms().size()]}) {
            ASSERT_EQ(single_call(fast(), input, flags, false, room, records(), rules()),
                      single_call(plain(), input, flags, false, room, records(), rules()))
                << "round " << round << " room " << room;
        }
    }
}

} // namespace
