// _icv_iconv with no behaviour flags: where a call stops, how it moves the
// caller's pointers and counts, and flushes.
#include "tests/module/boundary.h"
#include "tests/support/conversion_rows.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace boundary;
using namespace std::string_view_literals;
using icv_test::ucs4le;

// Stands in the error column of a row for success. It is 0, so one comparison with the error of a
// call covers both outcomes.
constexpr int OK = 0;

// One input, the output room for it, and where the call must stop. The room and the output are
// counted in bytes of UCS-4LE, four per character, while consumed counts source bytes: 41 A4 40
// with room 8 consumes 3 bytes and writes 8.
struct stop_case {
    const char *name;
    std::string_view input;
    size_t room;
    int error; // OK: the call succeeds and clears errno
    size_t consumed;
    std::string output;
};

// The rows also fix which reason wins. A80 with room 4 ends with E2BIG, because the room is gone
// once A is written, but with room 64 it ends with EILSEQ. A lead as the last byte is EINVAL and
// stays unconsumed; a lead before a byte that cannot follow it is EILSEQ. Inputs holding a NUL
// need the sv suffix, since a plain literal would end at the NUL, and the literal with 80 is split
// so that B is not read as another digit of the escape.
const std::vector<stop_case> stop_cases = {
    {"ASCII letter", "A", 4, OK, 1, ucs4le("A")},
    {"NUL outside string mode is a character", "\0"sv, 4, OK, 1, ucs4le(0)},
    {"NUL in the middle does not end the input", "A\0B"sv, 12, OK, 3,
     ucs4le("A") + ucs4le(0) + ucs4le("B")},
    {"worked example fills the room exactly", "\x41\xA4\x40", 8, OK, 3,
     ucs4le("A") + ucs4le(0x4E00)},
    {"a code above the 16-bit range", "\x88\x45", 4, OK, 2, ucs4le(0x2010C)},
    {"room for three characters of four", "ABCD", 12, E2BIG, 3, ucs4le("ABC")},
    {"three bytes of room left for the next character", "AB", 7, E2BIG, 1, ucs4le("A")},
    {"three bytes of room for a two-byte character", "\xA4\x40", 3, E2BIG, 0, ""},
    {"exact fit of the last character", "AB", 8, OK, 2, ucs4le("AB")},
    {"input but no room", "A", 0, E2BIG, 0, ""},
    {"no input and no room", "", 0, OK, 0, ""},
    {"room runs out before an illegal byte", "A\x80", 4, E2BIG, 1, ucs4le("A")},
    {"room runs out before a lead at the end", "A\xA4", 4, E2BIG, 1, ucs4le("A")},
    {"room runs out before a NUL", "A\0"sv, 4, E2BIG, 1, ucs4le("A")},
    {"lead at end of input", "A\xA4", 64, EINVAL, 1, ucs4le("A")},
    {"lead at end after a two-byte character", "\xA4\x40\xFE", 64, EINVAL, 2, ucs4le(0x4E00)},
    {"lone lead", "\x81", 64, EINVAL, 0, ""},
    {"byte 80",
     "A\x80"
     "B",
     64, EILSEQ, 1, ucs4le("A")},
    {"byte FF", "\xFF", 64, EILSEQ, 0, ""},
    {"lead 81 code", "A\x81\x40", 64, EILSEQ, 1, ucs4le("A")},
    {"lead 84 code", "\x84\xA1", 64, EILSEQ, 0, ""},
    {"lead 87 code", "\x87\xFE", 64, EILSEQ, 0, ""},
    {"lead and line feed", "A\x81\x0A", 64, EILSEQ, 1, ucs4le("A")},
    {"lead and byte 7F", "\xA4\x7F", 64, EILSEQ, 0, ""},
    {"lead and byte A0", "\xA4\xA0", 64, EILSEQ, 0, ""},
    {"lead and byte FF", "\xA4\xFF", 64, EILSEQ, 0, ""},
    {"empty cell A3C0", "AB\xA3\xC0", 64, EILSEQ, 2, ucs4le("AB")},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// stop_case. Without it a failing row would be shown as a dump of its bytes.
void PrintTo(const stop_case &c, std::ostream *os) {
    *os << c.name;
}

class StopPoint : public testing::TestWithParam<stop_case> {};

TEST_P(StopPoint, ConsumesAndWritesOnlyWholeCharactersBeforeTheStop) {
    const stop_case &c = GetParam();
    // A new handle for each row, so that neither the byte-order record nor the error of an earlier
    // row can affect this one.
    icv_test::handle h(built_module(), 0);
    const icv_test::call_result r = iconv_call(h.get(), c.input, c.room);
    EXPECT_EQ(r.result, c.error == OK ? 0 : FAILED);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.consumed, c.consumed);
    EXPECT_EQ(r.output, c.output);
    // Catches part of a character written before the stop: with room 7 for AB, the last three
    // bytes must still hold the fill.
    EXPECT_TRUE(r.untouched_beyond_output);
    EXPECT_EQ(state(h.get())->_errno, c.error) << "the handle keeps the reason";
}

// A call that did not run out of room stopped where a call with ample room
// stops; whatever the row, every way of feeding the input gives the
// outcome of one call with ample room.
TEST_P(StopPoint, GivesTheOneShotOutcomeHoweverTheInputIsFed) {
    const stop_case &c = GetParam();
    // The output and count of an E2BIG row belong to its small room and cannot be the expectation
    // here: ABCD stops after three characters in 12 bytes but converts whole with ample room. Such
    // rows only compare the ways of feeding with each other.
    if (c.error == E2BIG)
        icv_test::expect_one_shot_outcome_every_way(built_module(), 0, c.input);
    else
        icv_test::expect_row(built_module(),
                             {c.name, std::string(c.input), 0, c.output, c.consumed, c.error});
}

// case_name turns characters other than letters and digits into underscores, as test names
// require, so two rows must still differ after that replacement.
INSTANTIATE_TEST_SUITE_P(FlagsZero, StopPoint, testing::ValuesIn(stop_cases), case_name<stop_case>);

TEST(Resumption, CallerContinuesFromWhereTheCallStopped) {
    icv_test::handle h(built_module(), 0);
    const icv_test::call_result first = iconv_call(h.get(), "AB\xA4\x40", 4);
    ASSERT_EQ(first.error, E2BIG);
    // The first call consumed only A, so the caller passes the rest from B on. This call converts
    // B and leaves A4 unconsumed, and the next call has to pass A4 again together with 40. A
    // handle that remembered the lead would see it twice.
    const icv_test::call_result second = iconv_call(h.get(), "B\xA4", 64);
    ASSERT_EQ(second.error, EINVAL);
    const icv_test::call_result third = iconv_call(h.get(), "\xA4\x40", 64);
    EXPECT_EQ(third.result, 0u);
    EXPECT_EQ(first.output + second.output + third.output, ucs4le("AB") + ucs4le(0x4E00));
}

// A null handle: nothing else may be looked at, not even whether the call
// is a flush.
TEST(NullHandle, FailsWithEbadfBeforeLookingAtAnyOtherArgument) {
    // Called directly, because iconv_call reads the flags out of the handle and would dereference
    // the null pointer.
    const icv_test::module &m = built_module();
    char input[] = "A";
    char *inp = input;
    size_t in_left = 1;
    char output[4];
    char *outp = output;
    // With a live handle this would end in E2BIG, so EBADF shows that the handle is checked before
    // the room.
    size_t no_room = 0;

    errno = 0;
    EXPECT_EQ(m.iconv(nullptr, &inp, &in_left, &outp, &no_room), FAILED);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(inp, input);
    EXPECT_EQ(in_left, 1u);

    // The first call left EBADF in errno; without clearing it, the next check would pass even if
    // this call set nothing. On a live handle these arguments are a flush, which succeeds.
    errno = 0;
    EXPECT_EQ(m.iconv(nullptr, nullptr, nullptr, nullptr, nullptr), FAILED);
    EXPECT_EQ(errno, EBADF);
}

// What a call leaves in the UCS-4 byte-order record of a fresh handle.
struct byte_order_case {
    const char *name;
    std::function<void(void *cd)> calls;
    uint32_t record;
};

void flush_with_room(void *cd) {
    flush_call(cd, icv_test::flush_form::null_inbuf_with_room, 16);
}

void flush_all_null(void *cd) {
    flush_call(cd, icv_test::flush_form::null_outbuf, 0);
}

// Assigned means that each of the three fields is 1, giving 0x111. Room 3 and room 0 both fail for
// A, but only room 3 assigns the record: the write is attempted and sets the byte order before it
// finds that four bytes do not fit.
const std::vector<byte_order_case> byte_order_cases = {
    {"nothing", [](void *) {}, BYTE_ORDER_FRESH},
    {"a character written", [](void *cd) { iconv_call(cd, "A", 4); }, BYTE_ORDER_ASSIGNED},
    {"a write that found three bytes of room", [](void *cd) { iconv_call(cd, "A", 3); },
     BYTE_ORDER_ASSIGNED},
    {"a call without room, which writes nothing", [](void *cd) { iconv_call(cd, "A", 0); },
     BYTE_ORDER_FRESH},
    {"an illegal first byte", [](void *cd) { iconv_call(cd, "\x80", 4); }, BYTE_ORDER_FRESH},
    {"a write, then a flush with room",
     [](void *cd) {
         iconv_call(cd, "A", 4);
         flush_with_room(cd);
     },
     BYTE_ORDER_FRESH},
    {"a write, then a flush with all arguments null",
     [](void *cd) {
         iconv_call(cd, "A", 4);
         flush_all_null(cd);
     },
     BYTE_ORDER_FRESH},
    {"a write, a flush and another write",
     [](void *cd) {
         iconv_call(cd, "A", 4);
         flush_with_room(cd);
         iconv_call(cd, "B", 4);
     },
     BYTE_ORDER_ASSIGNED},
};

TEST(ByteOrderRecord, IsAssignedByTheFirstWriteAndFreshAgainAfterEveryFlush) {
    for (const byte_order_case &c : byte_order_cases) {
        SCOPED_TRACE(c.name);
        icv_test::handle h(built_module(), 0);
        c.calls(h.get());
        EXPECT_EQ(byte_order_record(h.get()), c.record);
    }
}

// A flush in each of the forms the framework may use, on a handle that has
// written a character; nothing is pending, since no flag is set.
struct flush_case {
    const char *name;
    icv_test::flush_form form;
    size_t room;
};

const flush_case flush_cases[] = {
    {"all arguments null", icv_test::flush_form::null_outbuf, 0},
    {"null input pointer behind inbuf", icv_test::flush_form::null_input_with_room, 16},
    {"null outbuf with a count", icv_test::flush_form::null_outbuf_with_count, 0},
    {"null output pointer behind outbuf", icv_test::flush_form::null_output_pointer, 0},
    {"buffer with room", icv_test::flush_form::null_inbuf_with_room, 16},
    {"buffer without room", icv_test::flush_form::null_inbuf_with_room, 0},
};

// The checked flush sees that errno, the counts and the pointers it was not
// meant to change stay as they were.
TEST(Flush, WithNothingPendingSucceedsWritesNothingAndKeepsErrno) {
    for (const flush_case &c : flush_cases) {
        SCOPED_TRACE(c.name);
        icv_test::handle h(built_module(), 0);
        // Puts the record at 0x111 first; on a fresh handle the last check below would pass even
        // if the flush did nothing.
        ASSERT_EQ(iconv_call(h.get(), "A", 4).result, 0u);
        const icv_test::call_result f = flush_call(h.get(), c.form, c.room);
        EXPECT_EQ(f.result, 0u);
        EXPECT_EQ(f.output, "");
        EXPECT_EQ(f.room_left, c.room);
        EXPECT_TRUE(f.untouched_beyond_output);
        EXPECT_EQ(state(h.get())->_errno, 0);
        EXPECT_EQ(byte_order_record(h.get()), BYTE_ORDER_FRESH);
    }
}

struct failed_call_case {
    const char *name;
    std::string_view input;
    size_t room;
    int error;
};

// E2BIG appears twice because the handle differs: in the first row a character has been written
// and the byte order assigned, in the second nothing has been written.
const failed_call_case failed_calls[] = {
    {"E2BIG", "AB", 4, E2BIG},
    {"E2BIG without room", "A", 0, E2BIG},
    {"EINVAL", "A\xA4", 64, EINVAL},
    {"EILSEQ", "A\x80", 64, EILSEQ},
};

TEST(Flush, AfterAFailedCallSucceedsAndTheHandleConvertsAgain) {
    for (const failed_call_case &c : failed_calls) {
        SCOPED_TRACE(c.name);
        icv_test::handle h(built_module(), 0);
        // The handle now holds a nonzero error, so the zero seen after the flush is the work of
        // the flush.
        ASSERT_EQ(iconv_call(h.get(), c.input, c.room).error, c.error);
        const icv_test::call_result f =
            flush_call(h.get(), icv_test::flush_form::null_inbuf_with_room, 16);
        EXPECT_EQ(f.result, 0u);
        EXPECT_EQ(f.output, "");
        EXPECT_EQ(state(h.get())->_errno, 0);
        // This is new input, not the rest of the failed one. After the EINVAL row, getting exactly
        // B shows that the unconsumed A4 was not kept and joined to it.
        const icv_test::call_result next = iconv_call(h.get(), "B", 4);
        EXPECT_EQ(next.result, 0u);
        EXPECT_EQ(next.output, ucs4le("B"));
    }
}

} // namespace
