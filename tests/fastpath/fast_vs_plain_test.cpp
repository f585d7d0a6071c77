// The module's fast path against the same module built without it: random
// inputs, flags, string mode and chunkings must give identical results,
// pointer and count updates, errno, output bytes and handle state. Each test
// runs once per kernel that widens ASCII runs, with the build that uses it.
#include "generic_iconv/generic_iconv.h"
#include "tests/support/checked_call.h"
#include "tests/support/fast_path_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using icv_test::module;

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

uint32_t random_flags(std::mt19937 &rng) {
    static const uint32_t choices[] = {0,
                                       FLAG_ILLEGAL_SUBST,
                                       FLAG_ILLEGAL_DROP,
                                       FLAG_ILLEGAL_TO_HEX,
                                       FLAG_ILLEGAL_FROM_HEX,
                                       FLAG_ILLEGAL_FROM_HEX | FLAG_ILLEGAL_TO_HEX,
                                       FLAG_SKIP_NUL | FLAG_ILLEGAL_SUBST,
                                       FLAG_NON_ID_TRANSLIT | FLAG_NON_ID_DROP};
    if (rng() % 8 == 0)
        return static_cast<uint32_t>(rng());
    return choices[rng() % std::size(choices)];
}

// The fields an observer of the handle can see, pointers that differ
// between the two loaded modules left out.
struct visible_state {
    int error;
    uint32_t flags;
    size_t nonid_total;
    int hex_restored;
    size_t hex_len;
    uint32_t hex_buf[6];
    size_t compose_len;
    size_t hex_src_len;
    uint32_t byte_order_record;

    bool operator==(const visible_state &) const = default;
};

visible_state observe(void *cd) {
    const auto *st = static_cast<const generic_iconv_state *>(cd);
    visible_state v{};
    v.error = st->_errno;
    v.flags = st->conv_flags;
    v.nonid_total = st->nonid_total;
    v.hex_restored = st->hex_restored;
    v.hex_len = st->hex_len;
    memcpy(v.hex_buf, st->hex_buf, sizeof(v.hex_buf));
    v.compose_len = st->compose_len;
    v.hex_src_len = st->hex_src_len;
    memcpy(&v.byte_order_record, st->to_enc_udata, sizeof(v.byte_order_record));
    v.byte_order_record &= 0xFFF;
    return v;
}

struct step_result {
    size_t result;
    int error;
    size_t consumed;
    std::string output;
    size_t room_left;
    visible_state state;

    bool operator==(const step_result &) const = default;
};

// What every call keeps under the flags, in string mode or not.
icv_test::call_rules rules_for(uint32_t flags, bool string_mode) {
    icv_test::call_rules rules = icv_test::big5hk_ucs4le_rules(flags);
    rules.string_mode = string_mode;
    return rules;
}

// Runs one chunked conversion of `input` on a fresh handle and records every
// call, each checked.
std::vector<step_result> run_script(const module &m, const std::string &input, uint32_t flags,
                                    bool string_mode, uint32_t seed) {
    std::mt19937 rng(seed);
    void *cd = m.open_attr(static_cast<int>(flags), nullptr);
    static_cast<generic_iconv_state *>(cd)->via_iconvstr = string_mode;
    std::vector<step_result> steps;
    size_t pos = 0;
    for (int call = 0; call < 64 && pos <= input.size(); ++call) {
        const bool flush = rng() % 10 == 0;
        const size_t window = rng() % 3 == 0 ? input.size() - pos : rng() % 48;
        const size_t room = rng() % 4 == 0 ? 1 << 16 : rng() % 160;
        const icv_test::call_rules rules = rules_for(flags, string_mode);
        const icv_test::call_result r =
            flush ? icv_test::flush(m, cd, room, rules)
                  : icv_test::convert(m, cd, std::string_view(input).substr(pos, window), room,
                                      rules);
        steps.push_back({r.result, r.error, r.consumed, r.output, r.room_left, observe(cd)});
        pos += r.consumed;
        if (pos == input.size() && !flush && window == 0)
            break;
    }
    m.close(cd);
    return steps;
}

class FastPath : public icv_test::per_fast_path_kernel {
  protected:
    module plain{PLAIN_MODULE_PATH};
};

INSTANTIATE_TEST_SUITE_P(Kernels, FastPath, ::testing::ValuesIn(icv_test::fast_path_kernels()),
                         icv_test::kernel_test_name);

TEST_P(FastPath, ChunkedConversionsMatchThePlainRouteCallForCall) {
    std::mt19937 rng(20261220);
    for (int round = 0; round < 3000; ++round) {
        const std::string input = random_big5(rng, 1 + rng() % 40);
        const uint32_t flags = random_flags(rng);
        const bool string_mode = rng() % 3 == 0;
        const uint32_t seed = static_cast<uint32_t>(rng());
        const auto expected = run_script(plain, input, flags, string_mode, seed);
        const auto actual = run_script(fast(), input, flags, string_mode, seed);
        ASSERT_EQ(actual, expected) << "round " << round << " flags " << std::hex << flags;
    }
}

TEST_P(FastPath, OneShotStringConversionsMatchThePlainRoute) {
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::string input = random_big5(rng, 1 + rng() % 40);
        const int flags = static_cast<int>(random_flags(rng));
        const size_t room = rng() % 2 ? 4 * input.size() + 64 : rng() % 64;
        auto run = [&](const module &m) {
            const icv_test::string_result r =
                icv_test::convert_string(m, input, static_cast<uint32_t>(flags), room);
            return std::tuple(r.result, r.error, r.in_left, r.room_left, r.output);
        };
        ASSERT_EQ(run(fast()), run(plain)) << "round " << round;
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

// One call on a fresh handle, with all of `input` and `room` bytes of output.
step_result single_call(const module &m, const std::string &input, uint32_t flags, bool string_mode,
                        size_t room) {
    void *cd = m.open_attr(static_cast<int>(flags), nullptr);
    static_cast<generic_iconv_state *>(cd)->via_iconvstr = string_mode;
    const icv_test::call_result r =
        icv_test::convert(m, cd, input, room, rules_for(flags, string_mode));
    visible_state v = observe(cd);
    m.close(cd);
    return {r.result, r.error, r.consumed, r.output, r.room_left, v};
}

// Long inputs take the bulk routes; a single change anywhere must stop or
// divert them exactly where the plain route does, whatever the policy does
// with what they leave. Among the changes, a lead byte before an ASCII byte
// that is no trail (a line feed, '<', a quote, a NUL, DEL): a broken lead
// after which the reader may take that byte as a character of its own, while
// the windows find character starts from the high bits alone.
TEST_P(FastPath, LongTextWithOneDisturbanceMatchesThePlainRoute) {
    const std::string backgrounds[] = {std::string(80, 'x'), mixed_text(200)};
    const std::string disturbances[] = {
        std::string(1, '\0'),     "\x80",    "\xA4\x40", "\xA4", "\xA4\x0A", "\xA4<", "\xA4\"",
        std::string("\xA4\0", 2), "\xA4\x7F"};
    const uint32_t policies[] = {0, FLAG_ILLEGAL_DROP, FLAG_ILLEGAL_SUBST, FLAG_ILLEGAL_TO_HEX};
    const size_t rooms[] = {60, 64, 68, 252, 256, 260, 1024};
    for (const std::string &background : backgrounds) {
        for (const std::string &d : disturbances) {
            for (size_t at = 0; at < background.size(); ++at) {
                std::string input = background;
                input.replace(at, d.size(), d);
                for (uint32_t policy : policies) {
                    for (bool string_mode : {false, true}) {
                        for (size_t room : rooms) {
                            ASSERT_EQ(single_call(fast(), input, policy, string_mode, room),
                                      single_call(plain, input, policy, string_mode, room))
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

} // namespace
