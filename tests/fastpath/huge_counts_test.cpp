// Every module, fast path and kernel, given counts far beyond its real
// buffers: an input or output count of 0xFFFF000000000000 (an end beyond any
// address, which a pointer sum still reaches without wrapping) or SIZE_MAX
// (whose pointer sum wraps), with buffers that end at an inaccessible page.
// A caller that claims more than it has still gets exactly what the same
// module built without a fast path gives: it stops at the same place, for
// the same reason, having read and written no byte that the plain route does
// not read or write; and the counts come back less exactly what was
// consumed and written.
#include "encodings/big5hk_unicode_tab.h"
#include "tests/fastpath/differential.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using icv_test::module;
using icv_test::utf8;

// Bytes that begin right after an inaccessible page and end right before
// another, so that a read or write past either end faults.
class guarded_bytes {
  public:
    explicit guarded_bytes(const std::string &content) : size_(content.size()) {
        const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // Room for the content, rounded up to whole pages, and a guard page
        // on each side.
        const size_t pages = (size_ + page - 1) / page;
        mapped_bytes_ = (pages + 2) * page;
        void *mapped = mmap(nullptr, mapped_bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::runtime_error("cannot map a guarded buffer");
        mapped_ = static_cast<char *>(mapped);
        if (pages > 0 && mprotect(mapped_ + page, pages * page, PROT_READ | PROT_WRITE) != 0)
            throw std::runtime_error("cannot open a guarded buffer to reading and writing");
        data_ = mapped_ + page + pages * page - size_;
        memcpy(data_, content.data(), size_);
    }
    ~guarded_bytes() { munmap(mapped_, mapped_bytes_); }
    guarded_bytes(const guarded_bytes &) = delete;
    guarded_bytes &operator=(const guarded_bytes &) = delete;

    char *data() const { return data_; }
    size_t size() const { return size_; }

  private:
    size_t size_;
    size_t mapped_bytes_ = 0;
    char *mapped_ = nullptr;
    char *data_ = nullptr;
};

constexpr size_t BEYOND_ANY_ADDRESS = 0xFFFF000000000000;

// A count that the caller claims: the real size of its buffer, or more.
enum class claim { real, beyond_any_address, size_max };

size_t claimed(claim c, size_t real) {
    switch (c) {
    case claim::real:
        return real;
    case claim::beyond_any_address:
        return BEYOND_ANY_ADDRESS;
    case claim::size_max:
        return SIZE_MAX;
    }
    return real;
}

const char *name_of(claim c) {
    switch (c) {
    case claim::real:
        return "real";
    case claim::beyond_any_address:
        return "0xFFFF000000000000";
    case claim::size_max:
        return "SIZE_MAX";
    }
    return "?";
}

// How a call ended: its result and errno, how far both pointers moved, the
// counts it gave back and the bytes it wrote.
struct outcome {
    size_t result;
    int error;
    size_t consumed;
    size_t in_left;
    size_t written;
    size_t room_left;
    std::string output;

    bool operator==(const outcome &) const = default;
};

std::ostream &operator<<(std::ostream &os, const outcome &o) {
    return os << "result " << o.result << ", errno " << o.error << ", consumed " << o.consumed
              << ", input left " << o.in_left << ", written " << o.written << ", room left "
              << o.room_left;
}

enum class entry_point { iconv, iconvstr };

// One call of `m` on `input` with `room` real bytes of output, the counts
// claimed as `in` and `out` say.
outcome call(const module &m, entry_point entry, const std::string &input, claim in, size_t room,
             claim out) {
    guarded_bytes in_bytes(input);
    guarded_bytes out_bytes(std::string(room, '\0'));
    char *in_ptr = in_bytes.data();
    char *out_ptr = out_bytes.data();
    size_t in_left = claimed(in, input.size());
    size_t room_left = claimed(out, room);
    const size_t in_claimed = in_left;
    const size_t room_claimed = room_left;
    errno = 0;
    size_t result;
    if (entry == entry_point::iconv) {
        void *cd = m.open_attr(0, nullptr);
        result = m.iconv(cd, &in_ptr, &in_left, &out_ptr, &room_left);
        const int error = errno;
        m.close(cd);
        errno = error;
    } else {
        result = m.iconvstr(in_ptr, &in_left, out_ptr, &room_left, 0);
    }
    const int error = errno;
    // The string call does not move the caller's pointers; its counts say
    // how far it got.
    const size_t consumed = in_claimed - in_left;
    const size_t written = room_claimed - room_left;
    if (entry == entry_point::iconv) {
        EXPECT_EQ(static_cast<size_t>(in_ptr - in_bytes.data()), consumed)
            << "the input pointer moved other than the count";
        EXPECT_EQ(static_cast<size_t>(out_ptr - out_bytes.data()), written)
            << "the output pointer moved other than the count";
    }
    const std::string output =
        written <= room ? std::string(out_bytes.data(), written) : std::string();
    return {result, error, consumed, in_left, written, room_left, output};
}

// Characters that each fast path converts, in runs that take each of its
// routes: long ASCII runs (blocks), runs of two-byte characters (whole
// windows of them), and the two kinds alternating (windows walked from
// their starts), with now and then a character of plane 2 (in UTF-16 a
// surrogate pair, written outside the windows).
std::vector<code_pair> text_characters() {
    std::vector<code_pair> ideographs;
    for (const code_pair &entry : big5hk_unicode_tab)
        if (entry.key >= 0xA440 && entry.key <= 0xC67E && ideographs.size() < 97)
            ideographs.push_back(entry);
    const code_pair plane_2{0x8940, 0x2A3A9};
    std::vector<code_pair> text;
    size_t next = 0;
    auto ideograph = [&] { return ideographs[next++ % ideographs.size()]; };
    auto ascii = [&](size_t i) {
        return code_pair{static_cast<uint32_t>('A' + i % 26), static_cast<uint32_t>('A' + i % 26)};
    };
    while (text.size() < 4096) {
        for (size_t i = 0; i < 70; ++i)
            text.push_back(ascii(i));
        for (size_t i = 0; i < 45; ++i)
            text.push_back(ideograph());
        for (size_t i = 0; i < 40; ++i)
            text.push_back(i % 3 == 0 ? ascii(i) : i % 13 == 1 ? plane_2 : ideograph());
    }
    return text;
}

// The text in the module's source encoding, and a character the source's
// reader refuses.
struct source_text {
    std::string text;
    std::string refused;
};

source_text text_in(const std::string &source) {
    if (source != "UCS-4LE" && source != "UTF-8" && source != "BIG5-HKSCS2004")
        throw std::invalid_argument("the tests write no text in " + source);
    source_text s;
    for (const code_pair &c : text_characters()) {
        if (source == "UCS-4LE")
            s.text += icv_test::ucs4le(c.value);
        else if (source == "UTF-8")
            s.text += utf8(c.value);
        else if (c.key < 0x80)
            s.text += static_cast<char>(c.key);
        else
            s.text += {static_cast<char>(c.key >> 8), static_cast<char>(c.key & 0xFF)};
    }
    s.refused = source == "UCS-4LE" ? icv_test::ucs4le(0xFFFFFFFF) : std::string("\xFF");
    return s;
}

// What is read past a refused character may be a window or batch ahead of
// it, never more than this: it lies inside what the caller claims, and the
// plain route never reads it.
const std::string PAST_THE_REFUSED_CHARACTER(256, 'A');

class HugeCounts : public icv_fastpath::fast_vs_plain {
  protected:
    // Calls both modules alike; the plain module's outcome, after checking
    // that the fast one's is the same.
    outcome same_as_plain(entry_point entry, const std::string &input, claim in, size_t room,
                          claim out) {
        const outcome plain_outcome = call(plain(), entry, input, in, room, out);
        const outcome fast_outcome = call(fast(), entry, input, in, room, out);
        EXPECT_EQ(fast_outcome, plain_outcome);
        return plain_outcome;
    }

    // The room that the plain module's output of `input` takes.
    size_t output_size(entry_point entry, const std::string &input) {
        return call(plain(), entry, input, claim::real, 8 * input.size(), claim::real).written;
    }
};

// Every fast path of the build.
std::vector<icv_fastpath::fast_path_case> all_cases() {
    return icv_fastpath::built_fast_path_cases([](const icv_built_pair &) { return true; });
}

INSTANTIATE_TEST_SUITE_P(Pairs, HugeCounts, ::testing::ValuesIn(all_cases()),
                         icv_fastpath::case_name);
// A build without fast paths (not x86-64) has no case to run.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HugeCounts);

const entry_point ENTRY_POINTS[] = {entry_point::iconv, entry_point::iconvstr};
const claim BEYOND_THE_BUFFER[] = {claim::beyond_any_address, claim::size_max};

// Far more input than the room takes: the call stops when the next
// character does not fit, having read only the characters it wrote.
TEST_P(HugeCounts, AHugeInputCountStopsWhereTheRoomEnds) {
    const source_text s = text_in(GetParam().source);
    const std::string input = s.text + s.refused + PAST_THE_REFUSED_CHARACTER;
    for (const entry_point entry : ENTRY_POINTS) {
        for (const claim in : BEYOND_THE_BUFFER) {
            for (const size_t room : {size_t{16}, size_t{130}, size_t{1000}}) {
                SCOPED_TRACE(testing::Message()
                             << "input count " << name_of(in) << ", room " << room
                             << (entry == entry_point::iconvstr ? ", string call" : ""));
                const outcome o = same_as_plain(entry, input, in, room, claim::real);
                EXPECT_EQ(o.error, E2BIG);
                EXPECT_LE(o.written, room);
                EXPECT_EQ(o.in_left, claimed(in, input.size()) - o.consumed);
            }
        }
    }
}

// Far more room than the output takes: the call converts all the input, or
// stops at the refused character, having written only its output.
TEST_P(HugeCounts, AHugeOutputCountWritesOnlyTheOutput) {
    const source_text s = text_in(GetParam().source);
    const std::string refused_input = s.text + s.refused + PAST_THE_REFUSED_CHARACTER;
    for (const entry_point entry : ENTRY_POINTS) {
        for (const claim out : BEYOND_THE_BUFFER) {
            SCOPED_TRACE(testing::Message()
                         << "output count " << name_of(out)
                         << (entry == entry_point::iconvstr ? ", string call" : ""));
            const size_t room = output_size(entry, s.text);
            const outcome whole =
                same_as_plain(entry, s.text, claim::real, output_size(entry, s.text), out);
            EXPECT_EQ(whole.error, 0);
            EXPECT_EQ(whole.consumed, s.text.size());
            EXPECT_EQ(whole.written, room);
            for (const claim in : {claim::real, claim::beyond_any_address, claim::size_max}) {
                SCOPED_TRACE(testing::Message() << "input count " << name_of(in));
                const outcome refused =
                    same_as_plain(entry, refused_input, in, output_size(entry, s.text), out);
                EXPECT_EQ(refused.error, EILSEQ);
                EXPECT_EQ(refused.consumed, s.text.size());
                EXPECT_EQ(refused.written, room);
            }
        }
    }
}

// The fast-vs-plain tests take their pairs from the build's pair list, and
// each pair's facts from the tests' own table: a fast path added to
// modules/pairs.cmake without its facts would be tested nowhere.
TEST(FastPathPairs, EveryFastPathOfTheBuildHasTheTestsFacts) {
    for (const icv_built_pair &pair : ICV_BUILT_PAIRS) {
        if (!pair.has_fast_path)
            continue;
        EXPECT_NE(icv_fastpath::facts_of(pair), nullptr)
            << pair.from << " to " << pair.to
            << " has a fast path but no entry in fast_path_pair_facts()";
    }
}

} // namespace
