// The fast paths out of BIG5-HKSCS:2004 (each that the build has: into
// UCS-4LE, UTF-8 and UTF-16LE) against the same modules built without them:
// random inputs, flags, string mode and chunkings must give identical
// results, pointer and count updates, errno, output bytes and handle state.
// Each test runs once per pair and kernel that converts ASCII runs, with the
// build that uses it.
#include "tests/fastpath/differential.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using icv_fastpath::random_flags;
using icv_fastpath::single_call;

constexpr icv_fastpath::script_sizes SIZES{48, 160};

// Bytes that exercise every route: long ASCII runs (the block path), NULs,
// mapped two-byte codes, unmapped and illegal ones, hex sequences, and a
// lead byte that may end the input.
std::string random_big5(std::mt19937 &rng, size_t pieces) {
    static const char *const two_byte[] = {"\xA4\x40", "\x88\x62", "\xFE\xFE", "\xA1\xC3",
                                           "\xF9\xF9", "\x88\x45", "\xC8\x79"};
    static const char *const bad[] = {"\x80",     "\xFF",     "\x81\x40", "\xA3\xC0",
                                      "\x81\x0A", "\x8D\x40", "\xA4\x7F"};
    std::string s;
    for (size_t i = 0; i < pieces; ++i) {
        switch (rng() % 8) {
        case 0:
            s.append(rng() % 40, static_cast<char>('a' + rng() % 26));
            break;
        case 1:
            s += '\0';
            break;
        case 2:
        case 3:
            s += two_byte[rng() % std::size(two_byte)];
            break;
        case 4:
            s += bad[rng() % std::size(bad)];
            break;
        case 5:
            s += "IL--4";
            s += "0123456789AbcdeZ"[rng() % 16];
            break;
        case 6: {
            const unsigned char lead = static_cast<unsigned char>(0x81 + rng() % 0x7E);
            s += static_cast<char>(lead);
            s += static_cast<char>(rng() % 256);
            break;
        }
        default:
            s += static_cast<char>(rng() % 0x80);
        }
    }
    if (rng() % 4 == 0)
        s += '\xA4';
    return s;
}

class FromBig5hk : public icv_fastpath::fast_vs_plain {};

INSTANTIATE_TEST_SUITE_P(
    Pairs, FromBig5hk,
    ::testing::ValuesIn(icv_fastpath::built_fast_path_cases(icv_fastpath::from_big5hk)),
    icv_fastpath::case_name);
// A build without fast paths (not x86-64) has no case to run.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FromBig5hk);

TEST_P(FromBig5hk, ChunkedConversionsMatchThePlainRouteCallForCall) {
    std::mt19937 rng(20261220);
    for (int round = 0; round < 3000; ++round) {
        const std::string input = random_big5(rng, 1 + rng() % 40);
        const uint32_t flags = random_flags(rng);
        const bool string_mode = rng() % 3 == 0;
        const uint32_t seed = static_cast<uint32_t>(rng());
        ASSERT_NO_FATAL_FAILURE(expect_same_steps(input, flags, string_mode, seed, SIZES, round));
    }
}

TEST_P(FromBig5hk, OneShotStringConversionsMatchThePlainRoute) {
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::string input = random_big5(rng, 1 + rng() % 40);
        const uint32_t flags = random_flags(rng);
        const size_t room = rng() % 2 ? 4 * input.size() + 64 : rng() % 64;
        ASSERT_EQ(icv_fastpath::string_call(fast(), input, flags, room),
                  icv_fastpath::string_call(plain(), input, flags, room))
            << "round " << round;
    }
}

// Two-byte codes whose trails have the high bit set and codes whose trails
// have not, among ASCII: runs of high bytes that cross the fast path's
// windows at either parity.
std::string mixed_text(size_t bytes) {
    static const char *const pieces[] = {"x",        "ab",       "\xA4\x40", "\xA4\xA1",
                                         "\x88\x62", "\xF9\xF9", "\xC8\x79", "\xFE\xFE"};
    std::mt19937 rng(5);
    std::string s;
    while (s.size() < bytes)
        s += pieces[rng() % std::size(pieces)];
    return s;
}

// Text shaped like a document: lines of Chinese runs of two to forty
// characters, most ending in a full-width comma, between ASCII words, so
// that windows hold a few runs each, and now and then start with thirty-two
// two-byte characters; one of the characters is of plane 2.
std::string document_text(size_t bytes, uint32_t seed) {
    static const char *const chinese[] = {"\xA4\x40", "\xA4\xA1", "\xB3\x5C",
                                          "\xC4\x7E", "\x88\x62", "\xF9\xF9",
                                          "\xC8\x79", "\xFE\xFE", "\x89\x40"};
    static const char *const words[] = {"the", "HKSCS", "2024", "<p>", "</a>", "x"};
    std::mt19937 rng(seed);
    std::string s;
    size_t line = 0;
    while (s.size() < bytes) {
        const size_t before = s.size();
        if (rng() % 3 != 0) {
            for (size_t n = 2 + rng() % 39; n != 0; --n)
                s += chinese[rng() % std::size(chinese)];
            if (rng() % 5 != 0)
                s += "\xA1\x41";
        } else {
            s += ' ';
            s += words[rng() % std::size(words)];
            s += ' ';
        }
        line += s.size() - before;
        if (line > 80) {
            s += '\n';
            line = 0;
        }
    }
    return s;
}

TEST_P(FromBig5hk, DocumentShapedTextMatchesThePlainRouteCallForCall) {
    std::mt19937 rng(1216);
    for (int round = 0; round < 300; ++round) {
        const std::string input = document_text(64 + rng() % 600, static_cast<uint32_t>(rng()));
        const uint32_t flags = random_flags(rng);
        const bool string_mode = rng() % 3 == 0;
        const uint32_t seed = static_cast<uint32_t>(rng());
        const icv_fastpath::script_sizes sizes{1024, 2048};
        ASSERT_NO_FATAL_FAILURE(expect_same_steps(input, flags, string_mode, seed, sizes, round));
    }
}

// Long inputs take the bulk routes; a single change anywhere must stop or
// divert them exactly where the plain route does, whatever the policy does
// with what they leave. Among the changes, a lead byte before an ASCII byte
// that is no trail (a line feed, '<', a quote, a NUL, DEL): a broken lead
// after which the reader may take that byte as a character of its own, while
// the windows find character starts from the high bits alone; and a
// character of plane 2, which UTF-16 writes as a surrogate pair outside the
// windows.
TEST_P(FromBig5hk, LongTextWithOneDisturbanceMatchesThePlainRoute) {
    std::string two_byte_text;
    while (two_byte_text.size() < 160)
        two_byte_text += "\xA4\x40\xB3\x5C\xF9\xF9\xA4\xA1\x88\x62";
    const std::string backgrounds[] = {std::string(80, 'x'), mixed_text(200), two_byte_text,
                                       document_text(200, 3)};
    const std::string disturbances[] = {
        std::string(1, '\0'),     "\x80",     "\xA4\x40", "\xA4", "\xA4\x0A", "\xA4<", "\xA4\"",
        std::string("\xA4\0", 2), "\xA4\x7F", "\x89\x40"};
    const uint32_t policies[] = {0, FLAG_ILLEGAL_DROP, FLAG_ILLEGAL_SUBST, FLAG_ILLEGAL_TO_HEX};
    for (const std::string &background : backgrounds) {
        for (const std::string &d : disturbances) {
            for (size_t at = 0; at < background.size(); ++at) {
                std::string input = background;
                input.replace(at, d.size(), d);
                for (uint32_t policy : policies) {
                    for (bool string_mode : {false, true}) {
                        for (size_t room : edge_rooms()) {
                            ASSERT_EQ(single_call(fast(), input, policy, string_mode, room,
                                                  records(), rules()),
                                      single_call(plain(), input, policy, string_mode, room,
                                                  records(), rules()))
                                << ::testing::PrintToString(d) << " at " << at << " of "
                                << background.size() << " policy " << std::hex << policy << std::dec
                                << " room " << room << " string mode " << string_mode;
                        }
                    }
                }
            }
        }
    }
}

// Document text long enough for the fast path's blocks, whose keys are all
// found before any is converted and which grow to thirty-two windows: a
// disturbance anywhere in one, and room that ends inside one, must stop the
// conversion where the plain route stops.
TEST_P(FromBig5hk, BlocksOfLongTextStopWhereThePlainRouteDoes) {
    const std::string background = document_text(6000, 11);
    const std::string disturbances[] = {std::string(1, '\0'), "\x80", "\xA4", "\xA4\x0A",
                                        "\x89\x40"};
    std::vector<size_t> rooms = edge_rooms();
    for (size_t room : {size_t{1000}, size_t{2222}, size_t{6001}, 4 * background.size()})
        rooms.push_back(room);
    for (const std::string &d : disturbances) {
        for (size_t at = 0; at < background.size(); at += 41) {
            std::string input = background;
            input.replace(at, d.size(), d);
            for (uint32_t policy : {0u, FLAG_ILLEGAL_DROP}) {
                for (bool string_mode : {false, true}) {
                    for (size_t room : rooms) {
                        ASSERT_EQ(single_call(fast(), input, policy, string_mode, room, records(),
                                              rules()),
                                  single_call(plain(), input, policy, string_mode, room, records(),
                                              rules()))
                            << ::testing::PrintToString(d) << " at " << at << " policy " << std::hex
                            << policy << std::dec << " room " << room << " string mode "
                            << string_mode;
                    }
                }
            }
        }
    }
}

// Hex restoration runs the fast path up to where a sequence may begin: the
// places found by the bytes of a prefix, trails that hold those bytes, a
// prefix cut off by the end of a call, and text longer than the search
// looks ahead at once must all give what the plain route gives.
std::string as_big5(std::string_view ascii) {
    return std::string(ascii);
}

const std::vector<std::string> BIG5_HEX_NEIGHBOURS = {"\xA4\x40", "\xA4\x49", "\xA4\x4C",
                                                      "\xA4\x4E", "\xA4-",    "\xA4",
                                                      "\x80",     "\x81\x40", std::string(1, '\0')};

TEST_P(FromBig5hk, HexRestorationMatchesThePlainRouteCallForCall) {
    std::mt19937 rng(2400);
    for (int round = 0; round < 3000; ++round) {
        const std::string input =
            icv_fastpath::hex_rich_text(rng, 1 + rng() % 30, as_big5, BIG5_HEX_NEIGHBOURS);
        const uint32_t flags = icv_fastpath::random_restoring_flags(rng);
        const bool string_mode = rng() % 4 == 0;
        const uint32_t seed = static_cast<uint32_t>(rng());
        ASSERT_NO_FATAL_FAILURE(expect_same_steps(input, flags, string_mode, seed, SIZES, round));
    }
}

TEST_P(FromBig5hk, HexRestorationOnLongTextMatchesThePlainRoute) {
    std::mt19937 rng(2401);
    for (int round = 0; round < 40; ++round) {
        std::string input = document_text(20000 + rng() % 30000, static_cast<uint32_t>(rng()));
        for (int n = rng() % 4; n != 0; --n)
            input.insert(rng() % input.size(),
                         icv_fastpath::hex_rich_text(rng, 3, as_big5, BIG5_HEX_NEIGHBOURS));
        const uint32_t flags = icv_fastpath::random_restoring_flags(rng);
        for (size_t room : {size_t{1} << 20, edge_rooms()[rng() % edge_rooms().size()]}) {
            ASSERT_EQ(single_call(fast(), input, flags, false, room, records(), rules()),
                      single_call(plain(), input, flags, false, room, records(), rules()))
                << "round " << round << " room " << room;
        }
    }
}

} // namespace
