// Each module against the C library's converter for the same pair (BIG5-HKSCS
// to and from UCS-4LE, UTF-8 and the UTF-16 and UTF-32 forms), call for
// call: the same input windows and output rooms give the same results,
// errors, pointer moves and bytes. The text is drawn from the characters on
// which the two tables agree; the tables' disagreements are counted, and
// stay few.
#include "tests/support/built_pairs.h"
#include "tests/support/c_library_peer.h"
#include "tests/support/streaming.h"
#include "tests/support/unicode_forms.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using icv_test::call_result;
using icv_test::FAILED;
using icv_test::handle;
using icv_test::module;
using icv_test::ucs4le;

using icv_test::agreed_text;
using icv_test::c_library_agreed_entries;
using icv_test::parallel_text;
using peer = icv_test::c_library_converter;

// When the output is full and the input goes on with a cut-off or illegal
// character, both reasons hold: the module stops for the full output before
// it reads on, the C library names what it read. And where a window ends in
// a UTF-8 prefix that no more bytes can make well-formed (E0 80), the module
// says so at once; the C library waits for the rest of the sequence.
bool same_reason(const call_result &ours, const call_result &theirs) {
    if (ours.error == theirs.error)
        return true;
    if (ours.error == E2BIG && ours.room_left == 0)
        return theirs.error == EINVAL || theirs.error == EILSEQ;
    return ours.error == EILSEQ && theirs.error == EINVAL;
}

bool same_call(const call_result &ours, const call_result &theirs) {
    return ours.result == theirs.result && ours.consumed == theirs.consumed &&
           ours.output == theirs.output && (ours.result != FAILED || same_reason(ours, theirs));
}

// Feeds both converters the same windows and rooms, and compares each call.
// Returns the first call that differs, or -1.
long first_differing_call(const module &m, const char *to, const char *from,
                          const std::string &input, std::mt19937 &rng, size_t max_window,
                          size_t min_room) {
    handle ours(m, 0);
    peer theirs(to, from);
    size_t pos = 0;
    long call = 0;
    while (pos < input.size()) {
        const size_t window = std::min(input.size() - pos, 1 + rng() % max_window);
        const size_t room = min_room + rng() % (4 * min_room);
        const std::string_view piece = std::string_view(input).substr(pos, window);
        const call_result a = icv_test::convert(m, ours.get(), piece, room);
        const call_result b = theirs.convert(piece, room);
        if (!same_call(a, b)) {
            ADD_FAILURE() << "window " << window << ", room " << room << ": ours result "
                          << a.result << " errno " << a.error << " consumed " << a.consumed
                          << ", theirs result " << b.result << " errno " << b.error << " consumed "
                          << b.consumed;
            return call;
        }
        pos += a.consumed;
        ++call;
        if (a.result == FAILED && a.error != E2BIG && a.error != EINVAL)
            break;
    }
    return -1;
}

class CLibraryPeer : public ::testing::Test {
  protected:
    void SetUp() override {
        peer probe("UCS-4LE", "BIG5-HKSCS");
        if (!probe.usable())
            GTEST_SKIP() << "the C library cannot convert BIG5-HKSCS";
    }
};

TEST_F(CLibraryPeer, TheTablesAgreeOnAllButAFewCodes) {
    EXPECT_GT(c_library_agreed_entries().entries.size(), 18000u);
    EXPECT_LT(c_library_agreed_entries().disagreements, 300u);
}

TEST_F(CLibraryPeer, EveryPairConvertsCallForCallAsTheCLibraryDoes) {
    const module big5hk_ucs4(icv_test::built_module("BIG5-HKSCS2004", "UCS-4LE"));
    const module ucs4_big5hk(icv_test::built_module("UCS-4LE", "BIG5-HKSCS2004"));
    const module big5hk_utf8(icv_test::built_module("BIG5-HKSCS2004", "UTF-8"));
    const module utf8_big5hk(icv_test::built_module("UTF-8", "BIG5-HKSCS2004"));
    std::mt19937 rng(3);
    for (int sample = 0; sample < 40; ++sample) {
        const parallel_text text = agreed_text(rng, 2000);
        EXPECT_EQ(
            first_differing_call(big5hk_ucs4, "UCS-4LE", "BIG5-HKSCS", text.big5hk, rng, 64, 4),
            -1);
        EXPECT_EQ(
            first_differing_call(ucs4_big5hk, "BIG5-HKSCS", "UCS-4LE", text.ucs4, rng, 256, 2), -1);
        EXPECT_EQ(first_differing_call(big5hk_utf8, "UTF-8", "BIG5-HKSCS", text.big5hk, rng, 64, 4),
                  -1);
        EXPECT_EQ(first_differing_call(utf8_big5hk, "BIG5-HKSCS", "UTF-8", text.utf8, rng, 64, 2),
                  -1);
    }
}

const char *module_path(const char *from, const char *to) {
    const icv_built_pair *pair = icv_find_pair(from, to);
    if (pair == nullptr)
        throw std::runtime_error(std::string("the build has no module ") + from + "%" + to);
    return pair->module;
}

const icv_test::unicode_form *const UNICODE_FORMS[] = {
    &icv_test::UTF16LE, &icv_test::UTF16BE, &icv_test::UTF16, &icv_test::UTF32BE, &icv_test::UTF32};

// The C library writes the byte-order mark of UTF-16 and UTF-32 on its own
// when the character after it does not fit, where the module writes the two
// together or nothing: rooms that hold both keep the calls comparable. Text
// in UTF-16 or UTF-32 goes in without a mark, after one in its own order,
// and big-endian after FE FF.
TEST_F(CLibraryPeer, EveryUtf16AndUtf32PairConvertsCallForCallAsTheCLibraryDoes) {
    std::mt19937 rng(5);
    for (const icv_test::unicode_form *form : UNICODE_FORMS) {
        SCOPED_TRACE(form->name);
        const module from_big5hk(module_path("BIG5-HKSCS2004", form->name));
        const module into_big5hk(module_path(form->name, "BIG5-HKSCS2004"));
        for (int sample = 0; sample < 10; ++sample) {
            const parallel_text text = agreed_text(rng, 1000);
            EXPECT_EQ(first_differing_call(from_big5hk, form->name, "BIG5-HKSCS", text.big5hk, rng,
                                           64, 8),
                      -1);
            std::vector<std::string> inputs = {icv_test::from_ucs4le(*form, text.ucs4)};
            if (form->marked) {
                icv_test::unicode_form big_endian = *form;
                big_endian.little_endian = false;
                inputs.push_back(icv_test::mark_of(*form) + inputs[0]);
                inputs.push_back(icv_test::mark_of(big_endian) +
                                 icv_test::from_ucs4le(big_endian, text.ucs4));
            }
            for (const std::string &input : inputs)
                EXPECT_EQ(
                    first_differing_call(into_big5hk, "BIG5-HKSCS", form->name, input, rng, 64, 2),
                    -1);
        }
    }
}

TEST_F(CLibraryPeer, IllegalUtf16AndUtf32StopsWhereTheCLibraryStops) {
    const std::vector<uint32_t> utf16_bad[] = {{0xD800}, {0xDC00}, {0xDC00, 0xD800}, {0xDBFF, 'A'}};
    const std::vector<uint32_t> utf32_bad[] = {{0xD800}, {0x110000}, {0xFFFFFFFF}};
    std::mt19937 rng(7);
    for (const icv_test::unicode_form *form : UNICODE_FORMS) {
        SCOPED_TRACE(form->name);
        const module into_big5hk(module_path(form->name, "BIG5-HKSCS2004"));
        for (const std::vector<uint32_t> &bad :
             form->unit_bytes == 2 ? std::vector(std::begin(utf16_bad), std::end(utf16_bad))
                                   : std::vector(std::begin(utf32_bad), std::end(utf32_bad))) {
            SCOPED_TRACE(icv_test::hex_bytes(icv_test::units_in(*form, bad)));
            for (int sample = 0; sample < 10; ++sample) {
                const std::string text =
                    icv_test::from_ucs4le(*form, agreed_text(rng, 1 + rng() % 40).ucs4) +
                    icv_test::units_in(*form, bad) +
                    icv_test::from_ucs4le(*form, agreed_text(rng, 20).ucs4);
                EXPECT_EQ(
                    first_differing_call(into_big5hk, "BIG5-HKSCS", form->name, text, rng, 64, 2),
                    -1);
            }
        }
    }
}

// U+2550, U+255E, U+2561, U+256A and U+256D-U+2570 each have a code of lead
// A2 and one of lead F9: both codes read as the C library reads them, and the
// value is written as the C library writes it.
TEST_F(CLibraryPeer, TheEightSharedBoxDrawingValuesConvertAsTheCLibraryConverts) {
    struct unicode_pair {
        const char *name;
        const char *from_big5hk_path;
        const char *to_big5hk_path;
        std::string (*encode)(uint32_t value);
    };
    const unicode_pair pairs[] = {
        {"UCS-4LE", icv_test::built_module("BIG5-HKSCS2004", "UCS-4LE"),
         icv_test::built_module("UCS-4LE", "BIG5-HKSCS2004"), ucs4le},
        {"UTF-8", icv_test::built_module("BIG5-HKSCS2004", "UTF-8"),
         icv_test::built_module("UTF-8", "BIG5-HKSCS2004"), icv_test::utf8_bytes},
    };
    const uint32_t shared[][3] = {
        {0x2550, 0xA2A4, 0xF9F9}, {0x255E, 0xA2A5, 0xF9E9}, {0x2561, 0xA2A7, 0xF9EB},
        {0x256A, 0xA2A6, 0xF9EA}, {0x256D, 0xA27E, 0xF9FA}, {0x256E, 0xA2A1, 0xF9FB},
        {0x256F, 0xA2A3, 0xF9FD}, {0x2570, 0xA2A2, 0xF9FC},
    };
    for (const unicode_pair &pair : pairs) {
        SCOPED_TRACE(pair.name);
        const module from_big5hk(pair.from_big5hk_path);
        const module to_big5hk(pair.to_big5hk_path);
        for (const auto &[value, a2_code, f9_code] : shared) {
            SCOPED_TRACE(value);
            for (const uint32_t code : {a2_code, f9_code}) {
                handle ours(from_big5hk, 0);
                peer theirs(pair.name, "BIG5-HKSCS");
                const std::string bytes = icv_test::big5_bytes(code);
                EXPECT_TRUE(same_call(icv_test::convert(from_big5hk, ours.get(), bytes, 16),
                                      theirs.convert(bytes, 16)))
                    << "code " << code;
            }
            handle ours(to_big5hk, 0);
            peer theirs("BIG5-HKSCS", pair.name);
            const call_result written =
                icv_test::convert(to_big5hk, ours.get(), pair.encode(value), 16);
            EXPECT_TRUE(same_call(written, theirs.convert(pair.encode(value), 16)));
            EXPECT_EQ(written.output, icv_test::big5_bytes(f9_code));
        }
    }
}

TEST_F(CLibraryPeer, IllFormedUtf8StopsWhereTheCLibraryStops) {
    const module utf8_big5hk(icv_test::built_module("UTF-8", "BIG5-HKSCS2004"));
    const char *const ill_formed[] = {"\x80",
                                      "\xC0\x80",
                                      "\xC2",
                                      "\xE0\x80\x80",
                                      "\xED\xA0\x80",
                                      "\xF0\x9F\x98"
                                      "A",
                                      "\xF4\x90\x80\x80",
                                      "\xFF",
                                      "\xE4\xB8"};
    std::mt19937 rng(6);
    for (const char *bad : ill_formed) {
        for (int sample = 0; sample < 20; ++sample) {
            const std::string text =
                agreed_text(rng, rng() % 40).utf8 + bad + agreed_text(rng, 20).utf8;
            SCOPED_TRACE(bad);
            EXPECT_EQ(first_differing_call(utf8_big5hk, "BIG5-HKSCS", "UTF-8", text, rng, 64, 2),
                      -1);
        }
    }
}

TEST_F(CLibraryPeer, IllegalInputStopsWhereTheCLibraryStops) {
    const module into_ucs4(icv_test::built_module("BIG5-HKSCS2004", "UCS-4LE"));
    // (The C library reads the byte 80 as U+0080, which this table leaves out.)
    const char *const illegal[] = {"\xFF", "\xA4\x0A", "\xA4<", "\x81\x80", "\x81\x40"};
    std::mt19937 rng(4);
    for (const char *bad : illegal) {
        for (int sample = 0; sample < 20; ++sample) {
            const std::string text =
                agreed_text(rng, rng() % 40).big5hk + bad + agreed_text(rng, 20).big5hk;
            SCOPED_TRACE(bad);
            EXPECT_EQ(first_differing_call(into_ucs4, "UCS-4LE", "BIG5-HKSCS", text, rng, 64, 4),
                      -1);
        }
    }
}

} // namespace
