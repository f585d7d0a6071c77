// What the fast-vs-plain tests compare, for any pair: a module with its fast
// path and the same module built without it must give identical results,
// pointer and count updates, errno, output bytes and handle state, call for
// call. The tests of each kind of source supply inputs shaped for it, and run
// once per pair and kernel.
#ifndef TESTS_FASTPATH_DIFFERENTIAL_H
#define TESTS_FASTPATH_DIFFERENTIAL_H

#include "generic_iconv/generic_iconv.h"
#include "icv_pair_list.h"
#include "tests/support/checked_call.h"
#include "tests/support/fast_path_kernels.h"
#include "tests/support/module_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace icv_fastpath {

using icv_test::module;

// The bytes of an encoding's private record that carry something, read as
// one word from its start.
struct record_shape {
    size_t bytes;
    uint32_t mask;
};

constexpr record_shape NO_RECORD{0, 0};
// unicode_udata: three 4-bit flags; the bits above them are whatever the
// allocation held.
constexpr record_shape UNICODE_RECORD{4, 0xFFF};
// utf8_udata: whether the reader is at the start, and that flag as of the
// last checkpoint.
constexpr record_shape UTF8_RECORD{2, 0xFFFF};

// The records of a pair's source and target.
struct pair_records {
    record_shape from;
    record_shape to;
};

inline uint32_t read_record(const void *udata, record_shape shape) {
    if (udata == nullptr || shape.bytes == 0)
        return 0;
    uint32_t word = 0;
    memcpy(&word, udata, shape.bytes);
    return word & shape.mask;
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
    uint32_t compose_buf[4];
    size_t hex_src_len;
    uint32_t from_record;
    uint32_t to_record;

    bool operator==(const visible_state &) const = default;
};

inline visible_state observe(void *cd, pair_records records) {
    const auto *st = static_cast<const generic_iconv_state *>(cd);
    visible_state v{};
    v.error = st->_errno;
    v.flags = st->conv_flags;
    v.nonid_total = st->nonid_total;
    v.hex_restored = st->hex_restored;
    v.hex_len = st->hex_len;
    memcpy(v.hex_buf, st->hex_buf, v.hex_len * sizeof(uint32_t));
    v.compose_len = st->compose_len;
    memcpy(v.compose_buf, st->compose_buf, v.compose_len * sizeof(uint32_t));
    v.hex_src_len = st->hex_src_len;
    v.from_record = read_record(st->from_enc_udata, records.from);
    v.to_record = read_record(st->to_enc_udata, records.to);
    return v;
}

struct step_result {
    size_t result;
    int error;
    size_t consumed;
    std::string output;
    size_t room_left;
    bool untouched_beyond_output;
    visible_state state;

    bool operator==(const step_result &) const = default;
};

inline step_result step_of(const icv_test::call_result &r, void *cd, pair_records records) {
    return {r.result,
            r.error,
            r.consumed,
            r.output,
            r.room_left,
            r.untouched_beyond_output,
            observe(cd, records)};
}

// What every call of a pair keeps under the flags, in string mode or not.
struct pair_rules {
    icv_test::rules_for_flags for_flags;

    icv_test::call_rules operator()(uint32_t flags, bool string_mode) const {
        icv_test::call_rules rules = for_flags(flags);
        rules.string_mode = string_mode;
        return rules;
    }
};

// The largest input window and output room of a scripted call, besides
// the calls that take all the input or ample room.
struct script_sizes {
    size_t max_window;
    size_t max_room;
};

// Runs one chunked conversion of `input` on a fresh handle and records every
// call, each checked; flushes come at random among the calls.
inline std::vector<step_result> run_script(const module &m, const std::string &input,
                                           uint32_t flags, bool string_mode, uint32_t seed,
                                           pair_records records, pair_rules rules,
                                           script_sizes sizes) {
    std::mt19937 rng(seed);
    void *cd = m.open_attr(static_cast<int>(flags), nullptr);
    static_cast<generic_iconv_state *>(cd)->via_iconvstr = string_mode;
    std::vector<step_result> steps;
    size_t pos = 0;
    for (int call = 0; call < 64 && pos <= input.size(); ++call) {
        const bool flush = rng() % 10 == 0;
        const size_t window = rng() % 3 == 0 ? input.size() - pos : rng() % sizes.max_window;
        const size_t room = rng() % 4 == 0 ? 1 << 16 : rng() % sizes.max_room;
        const icv_test::call_rules call_rules = rules(flags, string_mode);
        const icv_test::call_result r =
            flush ? icv_test::flush(m, cd, room, call_rules)
                  : icv_test::convert(m, cd, std::string_view(input).substr(pos, window), room,
                                      call_rules);
        steps.push_back(step_of(r, cd, records));
        pos += r.consumed;
        if (pos == input.size() && !flush && window == 0)
            break;
    }
    m.close(cd);
    return steps;
}

// One call on a fresh handle, with all of `input` and `room` bytes of output.
inline step_result single_call(const module &m, const std::string &input, uint32_t flags,
                               bool string_mode, size_t room, pair_records records,
                               pair_rules rules) {
    void *cd = m.open_attr(static_cast<int>(flags), nullptr);
    static_cast<generic_iconv_state *>(cd)->via_iconvstr = string_mode;
    const icv_test::call_result r =
        icv_test::convert(m, cd, input, room, rules(flags, string_mode));
    const step_result step = step_of(r, cd, records);
    m.close(cd);
    return step;
}

// One _icv_iconvstr call, checked: its result, errno, and what is left and
// written.
inline std::tuple<size_t, int, size_t, size_t, std::string, bool>
string_call(const module &m, const std::string &input, uint32_t flags, size_t room) {
    const icv_test::string_result r = icv_test::convert_string(m, input, flags, room);
    return {r.result, r.error, r.in_left, r.room_left, r.output, r.untouched_beyond_output};
}

// Every policy flag alone or in the combinations that interact, and now
// and then a random word, bits the engine ignores included.
inline uint32_t random_flags(std::mt19937 &rng) {
    static const uint32_t choices[] = {0,
                                       FLAG_ILLEGAL_SUBST,
                                       FLAG_ILLEGAL_DROP,
                                       FLAG_ILLEGAL_TO_HEX,
                                       FLAG_ILLEGAL_FROM_HEX,
                                       FLAG_ILLEGAL_FROM_HEX | FLAG_ILLEGAL_TO_HEX,
                                       FLAG_SKIP_NUL | FLAG_ILLEGAL_SUBST,
                                       FLAG_NON_ID_DROP,
                                       FLAG_NON_ID_TO_HEX,
                                       FLAG_NON_ID_FROM_HEX,
                                       FLAG_NON_ID_TRANSLIT | FLAG_NON_ID_DROP};
    if (rng() % 8 == 0)
        return static_cast<uint32_t>(rng());
    return choices[rng() % std::size(choices)];
}

// Hex restoration alone and beside the policies it meets.
inline uint32_t random_restoring_flags(std::mt19937 &rng) {
    static const uint32_t choices[] = {FLAG_ILLEGAL_FROM_HEX,
                                       FLAG_NON_ID_FROM_HEX,
                                       FLAG_ILLEGAL_FROM_HEX | FLAG_NON_ID_FROM_HEX,
                                       FLAG_ILLEGAL_FROM_HEX | FLAG_ILLEGAL_TO_HEX,
                                       FLAG_ILLEGAL_FROM_HEX | FLAG_NON_ID_FROM_HEX |
                                           FLAG_ILLEGAL_SUBST,
                                       FLAG_NON_ID_FROM_HEX | FLAG_NON_ID_TO_HEX,
                                       FLAG_ILLEGAL_FROM_HEX | FLAG_ILLEGAL_DROP};
    return choices[rng() % std::size(choices)];
}

// Text where hex sequences, their beginnings and what refutes them meet
// often, between runs of ASCII long enough for the fast path's blocks, in
// the source's form of ASCII, with the source's other pieces (characters
// of several bytes, and bytes that hold a prefix's characters without being
// them) among them.
inline std::string hex_rich_text(std::mt19937 &rng, size_t pieces,
                                 const std::function<std::string(std::string_view)> &ascii,
                                 const std::vector<std::string> &others) {
    static const char *const hex_pieces[] = {
        "I",     "L", "-", "--", "IL", "IL-",    "IL--",   "NI",    "NI-",  "NI--",
        "IL--4", "4", "1", "f",  "G",  "IL--41", "NI--7e", "IIL--", "NIL--"};
    std::string s;
    for (size_t i = 0; i < pieces; ++i) {
        switch (rng() % 4) {
        case 0:
            s += ascii(std::string(rng() % 80, static_cast<char>('a' + rng() % 26)));
            break;
        case 1:
            s += others[rng() % others.size()];
            break;
        default:
            s += ascii(hex_pieces[rng() % std::size(hex_pieces)]);
        }
    }
    return s;
}

// One pair under one kernel: the module loaded with the kernel it chooses
// or with ICV_FAST_PATH=sse2, and the same module loaded with
// ICV_FAST_PATH=plain, which takes the plain route alone.
struct fast_path_case {
    std::string name;
    std::string source; // the source codeset, which shapes the inputs
    std::string module_path;
    std::string kernel_request; // ICV_FAST_PATH for the fast module; empty: unset
    pair_records records;
    pair_rules rules;
    // Output rooms just below, at and just above the output of the pair's
    // blocks and windows, and one that holds everything.
    std::vector<size_t> edge_rooms;
    std::string why_host_lacks_it; // empty when the host can run the kernel
};

inline void PrintTo(const fast_path_case &c, std::ostream *os) {
    *os << c.name;
}

inline std::string case_name(const ::testing::TestParamInfo<fast_path_case> &info) {
    return info.param.name;
}

// The cases of one pair: the shipped module, which takes AVX2 where the
// processor has it, and the same told to keep to SSE2.
inline std::vector<fast_path_case> kernel_cases(const std::string &pair, const std::string &source,
                                                const std::string &path, pair_records records,
                                                pair_rules rules,
                                                const std::vector<size_t> &edge_rooms) {
    return {{pair + "Avx2", source, path, "", records, rules, edge_rooms,
             icv_test::why_host_lacks_avx2()},
            {pair + "Sse2", source, path, "sse2", records, rules, edge_rooms, ""}};
}

// What the tests know of a pair with a fast path beyond what the build's
// pair list says: a name for its cases, the records of its source and
// target, what its calls keep, and the output rooms at the edges of its
// blocks and windows.
struct pair_facts {
    std::string from;
    std::string to;
    std::string name;
    pair_records records;
    icv_test::rules_for_flags rules;
    std::vector<size_t> edge_rooms;
};

// The UCS-4 and UTF-8 readers and writers keep records; UTF-16LE keeps
// none. Rooms: ASCII blocks of sixteen and thirty-two characters and
// windows of thirty-two, in the target's units; UTF-8 windows write at most
// 130 bytes, and batches into BIG5-HKSCS at most 64; a UTF-16LE surrogate
// pair takes four bytes, and odd rooms end inside a unit.
inline const std::vector<pair_facts> &fast_path_pair_facts() {
    static const std::vector<pair_facts> facts = {
        {"BIG5-HKSCS2004",
         "UCS-4LE",
         "Big5hkUcs4le",
         {NO_RECORD, UNICODE_RECORD},
         icv_test::big5hk_ucs4le_rules,
         {60, 64, 68, 124, 128, 132, 192, 252, 256, 1024}},
        {"BIG5-HKSCS2004",
         "UTF-8",
         "Big5hkUtf8",
         {NO_RECORD, UTF8_RECORD},
         icv_test::big5hk_utf8_rules,
         {15, 16, 17, 31, 32, 33, 129, 130, 131, 1024}},
        {"BIG5-HKSCS2004",
         "UTF-16LE",
         "Big5hkUtf16le",
         {NO_RECORD, NO_RECORD},
         icv_test::big5hk_utf16_rules,
         {30, 31, 32, 33, 34, 62, 63, 64, 65, 66, 130, 1024}},
        {"UCS-4LE",
         "BIG5-HKSCS2004",
         "Ucs4leBig5hk",
         {UNICODE_RECORD, NO_RECORD},
         icv_test::ucs4le_big5hk_rules,
         {1, 15, 16, 17, 31, 32, 33, 100, 1024}},
        {"UTF-8",
         "BIG5-HKSCS2004",
         "Utf8Big5hk",
         {UTF8_RECORD, NO_RECORD},
         icv_test::utf8_big5hk_rules,
         {1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 1024}},
    };
    return facts;
}

inline const pair_facts *facts_of(const icv_built_pair &pair) {
    for (const pair_facts &f : fast_path_pair_facts()) {
        if (f.from == pair.from && f.to == pair.to)
            return &f;
    }
    return nullptr;
}

// The cases of every pair of the build (modules/pairs.cmake) that has a fast
// path and that `takes` chooses, each under both kernels. A pair without
// facts has none; the pair-list test says which.
inline std::vector<fast_path_case> built_fast_path_cases(bool (*takes)(const icv_built_pair &)) {
    std::vector<fast_path_case> cases;
    for (const icv_built_pair &pair : ICV_BUILT_PAIRS) {
        const pair_facts *f = facts_of(pair);
        if (!pair.has_fast_path || !takes(pair) || f == nullptr)
            continue;
        for (fast_path_case &c :
             kernel_cases(f->name, pair.from, pair.module, f->records, {f->rules}, f->edge_rooms))
            cases.push_back(std::move(c));
    }
    return cases;
}

inline bool from_big5hk(const icv_built_pair &pair) {
    return std::string_view(pair.from) == "BIG5-HKSCS2004";
}

inline bool into_big5hk(const icv_built_pair &pair) {
    return std::string_view(pair.to) == "BIG5-HKSCS2004";
}

// A test run with the two modules of one case, skipped with the reason
// where the host cannot run its kernel.
class fast_vs_plain : public ::testing::TestWithParam<fast_path_case> {
  protected:
    void SetUp() override {
        if (!GetParam().why_host_lacks_it.empty())
            GTEST_SKIP() << GetParam().why_host_lacks_it;
        const std::string &path = GetParam().module_path;
        fast_module = GetParam().kernel_request.empty()
                          ? std::make_unique<module>(path)
                          : icv_test::module_with_fast_path(path, GetParam().kernel_request);
        plain_module = icv_test::module_with_fast_path(path, "plain");
    }

    const module &fast() const { return *fast_module; }
    const module &plain() const { return *plain_module; }
    pair_records records() const { return GetParam().records; }
    pair_rules rules() const { return GetParam().rules; }
    const std::vector<size_t> &edge_rooms() const { return GetParam().edge_rooms; }

    // One round of a randomised comparison: the fast route's steps of a
    // script against the plain route's. A caller wraps it in
    // ASSERT_NO_FATAL_FAILURE, so that the first round that differs ends the
    // test.
    void expect_same_steps(const std::string &input, uint32_t flags, bool string_mode,
                           uint32_t seed, script_sizes sizes, int round) const {
        const auto expected =
            run_script(plain(), input, flags, string_mode, seed, records(), rules(), sizes);
        const auto actual =
            run_script(fast(), input, flags, string_mode, seed, records(), rules(), sizes);
        ASSERT_EQ(actual, expected) << "round " << round << " flags " << std::hex << flags;
    }

  private:
    std::unique_ptr<module> fast_module;
    std::unique_ptr<module> plain_module;
};

} // namespace icv_fastpath

#endif
