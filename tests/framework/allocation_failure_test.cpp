// The framework's calls while memory runs out: each call is run once for
// every allocation it makes, with that one allocation failing. A call then
// either works as it does with memory to spare, or fails with ENOMEM and
// says so; a call that fails for a reason of its own (illegal input, an
// invalid converter, an unknown pair) keeps that reason. Either way nothing
// is left allocated and the module is not left loaded.
//
// This executable defines malloc, calloc, realloc and free, so every
// allocation of the process comes through here, the loader's and the C++
// library's included, and is forwarded to the C library's own allocator.
// Only allocations made while a call is under test are counted and failed.
#include "framework/icv.h"
#include "tests/framework/framework_call.h"
#include "tests/support/module_loader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern "C" {
void *__libc_malloc(size_t bytes);
void *__libc_calloc(size_t count, size_t bytes);
void *__libc_realloc(void *block, size_t bytes);
void __libc_free(void *block);
}

namespace {

// Everything the allocator touches is plain static data, usable before
// main and from any allocation.
struct injection {
    bool watching;      // a call is under test
    size_t fail_at;     // which allocation of the call fails, from 1
    size_t allocations; // allocations the call has asked for
    bool failed_one;
};
constinit injection armed = {false, 0, 0, false};
constinit long live_blocks = 0; // allocated and not yet freed, in the whole process

// An injected failure leaves errno alone, so the ENOMEM that a test sees is
// the one the framework reports itself.
bool injects_failure() {
    if (!armed.watching)
        return false;
    ++armed.allocations;
    if (armed.allocations != armed.fail_at)
        return false;
    armed.failed_one = true;
    return true;
}

void *counted(void *block) {
    live_blocks += block != nullptr;
    return block;
}

} // namespace

extern "C" void *malloc(size_t bytes) noexcept {
    return injects_failure() ? nullptr : counted(__libc_malloc(bytes));
}

extern "C" void *calloc(size_t count, size_t bytes) noexcept {
    return injects_failure() ? nullptr : counted(__libc_calloc(count, bytes));
}

extern "C" void *realloc(void *block, size_t bytes) noexcept {
    if (block == nullptr)
        return malloc(bytes);
    if (injects_failure())
        return nullptr;
    void *moved = __libc_realloc(block, bytes);
    if (moved == nullptr && bytes == 0)
        --live_blocks; // the block was freed
    return moved;
}

extern "C" void free(void *block) noexcept {
    live_blocks -= block != nullptr;
    __libc_free(block);
}

namespace {

using icv_test::ucs4le;

constexpr const char *BIG5 = "BIG5-HKSCS2004";
constexpr const char *UCS4 = "UCS-4LE";
constexpr size_t FAILED = static_cast<size_t>(-1);
constexpr const char *OUT_OF_MEMORY = "out of memory";

bool module_loaded() {
    return icv_test::is_loaded(BUILT_MODULE_PATH);
}

// What a call under test did; what it leaves behind is looked at after it.
struct outcome {
    bool failed;
    int error; // errno, when it failed
    std::string message;
    size_t allocations;
    bool failed_one; // an allocation of the call was failed
};

// Calls `call` with its fail_at-th allocation failing (0: none fails).
outcome run_with_failure(const std::function<bool()> &call, size_t fail_at) {
    armed = {true, fail_at, 0, false};
    errno = 0;
    const bool succeeded = call();
    const int error = errno;
    const injection seen = armed;
    armed = {false, 0, 0, false};
    return {!succeeded, error, icv_error_message(), seen.allocations, seen.failed_one};
}

// One framework call to put under memory pressure.
struct scenario {
    const char *what;
    // Before the call: what it works on. After it: checks and releases what
    // a successful call made.
    std::function<void()> prepare;
    std::function<bool()> call;
    std::function<void(bool failed)> finish;
    int cause;           // the errno of the call with memory to spare; 0 when it succeeds
    bool may_run_out;    // whether the call needs memory at all to do its work
    const char *message; // the message of the failure with memory to spare
};

bool says_out_of_memory(const std::string &message) {
    return message == OUT_OF_MEMORY || message.ends_with(strerror(ENOMEM));
}

void expect_truthful(const scenario &s, const outcome &got) {
    if (!got.failed) {
        EXPECT_EQ(s.cause, 0) << "succeeded although it must fail";
        return;
    }
    if (got.error == ENOMEM && s.may_run_out) {
        EXPECT_TRUE(says_out_of_memory(got.message)) << got.message;
        return;
    }
    if (got.error == EINVAL && s.may_run_out && got.message.starts_with("cannot load module "))
        return; // the loader itself ran out of memory
    EXPECT_EQ(got.error, s.cause) << got.message;
    EXPECT_NE(got.message, "");
}

void expect_as_with_memory_to_spare(const scenario &s, const outcome &got) {
    ASSERT_EQ(got.failed, s.cause != 0) << got.message;
    if (got.failed) {
        EXPECT_EQ(got.error, s.cause);
        EXPECT_EQ(got.message, s.message);
    }
    if (s.may_run_out) {
        EXPECT_GT(got.allocations, 0u) << "nothing to inject";
    }
}

// Runs the scenario with its fail_at-th allocation failing (0: none fails)
// and checks the outcome; false when the call made fewer allocations.
bool run_and_check(const scenario &s, size_t fail_at) {
    s.prepare();
    const outcome got = run_with_failure(s.call, fail_at);
    s.finish(got.failed);
    if (fail_at != 0 && !got.failed_one)
        return false;
    if (fail_at == 0)
        expect_as_with_memory_to_spare(s, got);
    else
        expect_truthful(s, got);
    return true;
}

// Each run has a thread of its own, as the first framework call of a
// program's thread has: whatever the framework keeps per thread is made
// afresh then, and must not need memory that may not be there.
bool run_and_check_on_a_new_thread(const scenario &s, size_t fail_at) {
    bool went_on = false;
    std::thread([&] {
        SCOPED_TRACE(std::string(s.what) + ", failing allocation " + std::to_string(fail_at));
        went_on = run_and_check(s, fail_at);
    }).join();
    return went_on;
}

// Runs the scenario once with memory to spare, then once for each of the
// allocations that the call made, failing that allocation.
void run_under_memory_pressure(const scenario &s) {
    SCOPED_TRACE(s.what);
    for (size_t fail_at = 0;; ++fail_at) {
        SCOPED_TRACE("failing allocation " + std::to_string(fail_at));
        const long live_before = live_blocks;
        if (!run_and_check_on_a_new_thread(s, fail_at))
            return;
        EXPECT_FALSE(module_loaded());
        EXPECT_EQ(live_blocks, live_before) << "blocks left allocated";
    }
}

void nothing() {}

// A converter made under test, checked to work and closed after the call.
icv_t converter = ICV_INVALID;

std::string convert(icv_t cd, std::string_view input, uint32_t flags) {
    const icv_test::call_result r = framework_test::convert(cd, input, 64, flags);
    EXPECT_NE(r.result, FAILED) << icv_error_message();
    return r.output;
}

void close_converter() {
    if (converter != ICV_INVALID) {
        EXPECT_EQ(icv_close(converter), 0);
    }
    converter = ICV_INVALID;
}

// A converter opened outside the call under test.
void open_converter() {
    converter = icv_open(UCS4, BIG5);
    ASSERT_NE(converter, ICV_INVALID) << icv_error_message();
}

void check_opened_converts_letters(bool failed) {
    if (!failed) {
        EXPECT_EQ(convert(converter, "A\xA4\x40", 0), ucs4le("A") + ucs4le(0x4E00));
    }
    close_converter();
}

void check_flags_reached_the_module(bool failed) {
    if (!failed) {
        EXPECT_EQ(convert(converter, "\x80", ICV_FLAG_ILLEGAL_TO_HEX), ucs4le("IL--80"));
    }
    close_converter();
}

// The one-shot conversion's area and counts, checked after the call.
struct string_call {
    char out[16];
    size_t in_left;
    size_t out_left;
};
string_call one_shot;
const std::string ONE_SHOT_INPUT = "A\xA4\x40";

void prepare_one_shot() {
    memset(one_shot.out, 0, sizeof one_shot.out);
    one_shot.in_left = ONE_SHOT_INPUT.size();
    one_shot.out_left = sizeof one_shot.out;
}

bool convert_one_shot() {
    return icv_conv_string(UCS4, BIG5, ONE_SHOT_INPUT.data(), &one_shot.in_left, one_shot.out,
                           &one_shot.out_left, 0) != FAILED;
}

void check_one_shot(bool failed) {
    const std::string written(one_shot.out, sizeof one_shot.out - one_shot.out_left);
    if (failed) {
        EXPECT_EQ(one_shot.in_left, ONE_SHOT_INPUT.size());
        EXPECT_EQ(written, "");
        EXPECT_EQ(std::string(one_shot.out, sizeof one_shot.out), std::string(16, '\0'));
    } else {
        EXPECT_EQ(one_shot.in_left, 0u);
        EXPECT_EQ(written, ucs4le("A") + ucs4le(0x4E00));
    }
}

// Illegal input given to a converter opened beforehand.
struct illegal_call {
    char in[2];
    char *inp;
    size_t in_left;
    char out[8];
    char *outp;
    size_t out_left;
};
illegal_call illegal;

void prepare_illegal() {
    open_converter();
    illegal = {{'\x80', 'A'}, nullptr, 2, {}, nullptr, sizeof illegal.out};
    illegal.inp = illegal.in;
    illegal.outp = illegal.out;
}

bool convert_illegal() {
    return icv_conv(converter, &illegal.inp, &illegal.in_left, &illegal.outp, &illegal.out_left) !=
           FAILED;
}

void check_illegal_stopped_at_its_start(bool) {
    EXPECT_EQ(illegal.in_left, 2u);
    EXPECT_EQ(illegal.out_left, sizeof illegal.out);
    close_converter();
}

const scenario SCENARIOS[] = {
    {"icv_open", nothing, [] { return (converter = icv_open(UCS4, BIG5)) != ICV_INVALID; },
     check_opened_converts_letters, 0, true, ""},
    {"icv_open_attr", nothing,
     [] {
         converter = icv_open_attr(UCS4, BIG5, ICV_FLAG_ILLEGAL_TO_HEX);
         return converter != ICV_INVALID;
     },
     check_flags_reached_the_module, 0, true, ""},
    {"icv_conv_string", prepare_one_shot, convert_one_shot, check_one_shot, 0, true, ""},
    {"icv_open of an unknown pair", nothing, [] { return icv_open(UCS4, "NONE") != ICV_INVALID; },
     [](bool) {}, EINVAL, true,
     "no conversion from NONE to UCS-4LE (no module NONE%UCS-4LE.so in " BUILT_MODULE_DIR ")"},
    {"icv_close", open_converter,
     [] {
         const int result = icv_close(converter);
         converter = ICV_INVALID;
         return result == 0;
     },
     [](bool) {}, 0, false, ""},
    {"icv_close of an invalid converter", nothing, [] { return icv_close(ICV_INVALID) == 0; },
     [](bool) {}, EBADF, false, "invalid converter"},
    {"icv_conv stopping at illegal input", prepare_illegal, convert_illegal,
     check_illegal_stopped_at_its_start, EILSEQ, false, "illegal input sequence"},
};

void PrintTo(const scenario &s, std::ostream *os) {
    *os << s.what;
}

class FrameworkAllocationFailure : public testing::TestWithParam<scenario> {};

// Leaves the one-time allocations of the process (the loader's, the thread
// library's) behind before counting.
void warm_up() {
    std::thread([] {
        for (const scenario &s : SCENARIOS) {
            s.prepare();
            s.call();
            close_converter();
        }
    }).join();
}

TEST_P(FrameworkAllocationFailure, CallKeepsItsWordAndLeavesNothingBehind) {
    warm_up();
    run_under_memory_pressure(GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryCall, FrameworkAllocationFailure, testing::ValuesIn(SCENARIOS),
                         [](const testing::TestParamInfo<scenario> &info) {
                             std::string name;
                             for (const char *c = info.param.what; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

} // namespace
