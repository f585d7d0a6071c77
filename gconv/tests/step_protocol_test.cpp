// The adapter's entry points driven directly, with a chain of steps built
// by hand as the C library builds them, and a next step that the test
// controls: what the C library's own chains rarely or never show (a next
// step that takes only part of a buffer, the caller's own output area, a
// next step in a module), and all of it where sanitizers see every byte.
#include "tests/support/translit_standin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <gconv.h>
#include <string>
#include <vector>

namespace {

// The step after the adapter's: takes `take` bytes of each buffer (all
// when negative) and remembers what it was given.
struct fake_next {
    long take = -1;
    int status_taking_all = __GCONV_EMPTY_INPUT;
    std::string given;
    std::vector<int> flushes;
};
// The gconv signature has no argument for a test object, so the step finds its recorder through
// this pointer. The chain constructor sets it to a member of the chain, so it is valid only while
// that chain lives, and the chain built last gets the bytes.
fake_next *current_next = nullptr;

int fake_next_step(__gconv_step *, __gconv_step_data *, const unsigned char **inptrp,
                   const unsigned char *inend, unsigned char **, size_t *, int do_flush, int) {
    if (do_flush != 0) {
        current_next->flushes.push_back(do_flush);
        return __GCONV_OK;
    }
    const size_t available = static_cast<size_t>(inend - *inptrp);
    const size_t taken = current_next->take < 0
                             ? available
                             : std::min(available, static_cast<size_t>(current_next->take));
    current_next->given.append(reinterpret_cast<const char *>(*inptrp), taken);
    *inptrp += taken;
    return taken == available ? current_next->status_taking_all : __GCONV_FULL_OUTPUT;
}

class adapter_module {
  public:
    // The stub module exports a function named gconv too, so both are loaded with RTLD_LOCAL and
    // looked up through their own handles.
    adapter_module() : lib_(dlopen(ADAPTER_PATH, RTLD_NOW | RTLD_LOCAL)) {
        if (lib_ == nullptr)
            throw std::runtime_error(dlerror());
        init = reinterpret_cast<__gconv_init_fct>(dlsym(lib_, "gconv_init"));
        end = reinterpret_cast<__gconv_end_fct>(dlsym(lib_, "gconv_end"));
        fct = reinterpret_cast<__gconv_fct>(dlsym(lib_, "gconv"));
    }
    // The three function pointers die with the library. A chain's destructor still calls `end`, so
    // the module must be declared before the chain and outlive it.
    ~adapter_module() { dlclose(lib_); }
    __gconv_init_fct init;
    __gconv_end_fct end;
    __gconv_fct fct;

  private:
    void *lib_;
};

// The adapter's step followed by the fake one, as the C library chains
// them: each step's data, the adapter's own output buffer.
class chain {
  public:
    chain(const adapter_module &m, const char *from, const char *to, size_t buffer_bytes)
        : m_(m), buffer_(buffer_bytes), from_(from), to_(to) {
        // The step's name fields are pointers to non-const char, so they point into strings the
        // chain owns. With the buffer and state pointers below they tie the chain to its own
        // address; a copy would still point into the original.
        steps_[0].__from_name = from_.data();
        steps_[0].__to_name = to_.data();
        // The names must be set first, since init decides by them. If it fails, the throw leaves
        // the constructor, the destructor does not run, and `end` is not called for a step that
        // was never set up.
        if (m_.init(&steps_[0]) != __GCONV_OK)
            throw std::runtime_error("gconv_init failed");
        // The zeroed __shlib_handle marks this step as living in no module, so its function
        // pointer is called as it stands.
        steps_[1].__fct = fake_next_step;
        data_[0].__outbuf = buffer_.data();
        data_[0].__outbufend = buffer_.data() + buffer_.size();
        data_[0].__statep = &data_[0].__state;
        // The adapter's own data keeps flags of zero, so it is not the last step and must hand its
        // buffer on.
        data_[1].__flags = __GCONV_IS_LAST;
        data_[1].__statep = &data_[1].__state;
        current_next = &next;
    }
    ~chain() { m_.end(&steps_[0]); }

    // A conversion call of the adapter's step; returns its status and
    // moves `consumed` past what it took.
    int convert(const std::string &input, size_t *consumed) {
        const auto *in = reinterpret_cast<const unsigned char *>(input.data());
        const unsigned char *start = in;
        size_t irreversible = 0;
        // The null output argument selects the adapter's own buffer, and the zero after the count
        // makes this a conversion, not a flush.
        const int status =
            m_.fct(&steps_[0], &data_[0], &in, in + input.size(), nullptr, &irreversible, 0, 0);
        *consumed = static_cast<size_t>(in - start);
        return status;
    }

    // A flush carries no input, hence the null pointers. The value 1 writes out what the state
    // still holds; 2 drops it.
    int flush(int do_flush) {
        size_t irreversible = 0;
        return m_.fct(&steps_[0], &data_[0], nullptr, nullptr, nullptr, &irreversible, do_flush, 0);
    }

    __gconv_step &step() { return steps_[0]; }
    __gconv_step &next_step() { return steps_[1]; }
    __gconv_step_data &data() { return data_[0]; }
    fake_next next;

  private:
    const adapter_module &m_;
    __gconv_step steps_[2] = {};
    __gconv_step_data data_[2] = {};
    std::vector<unsigned char> buffer_;
    std::string from_;
    std::string to_;
};

// Low byte first: 0x4E00 gives 00 4E 00 00. INTERNAL is in the machine's byte order, so comparing
// its output with this needs a little-endian machine.
std::string ucs4le(uint32_t c) {
    return {static_cast<char>(c), static_cast<char>(c >> 8), static_cast<char>(c >> 16),
            static_cast<char>(c >> 24)};
}

TEST(StepProtocol, ANextStepTakingPartBacksUpTheInputToMatch) {
    adapter_module m;
    chain c(m, "BIG5-HKSCS2004//", "INTERNAL", 64);
    // Seven characters make 28 bytes, which fit the buffer, but 12 bytes are only the first three
    // characters. Their input is 1 + 1 + 2 = 4 bytes, so the adapter must give back CDEF.
    c.next.take = 12;
    size_t consumed = 0;
    // The literal is split because a hex escape runs on through hex digits, and C, D, E and F
    // would be read as part of \x40.
    EXPECT_EQ(c.convert("AB\xA4\x40"
                        "CDEF",
                        &consumed),
              __GCONV_FULL_OUTPUT);
    EXPECT_EQ(consumed, 4u) << "A, B and the two bytes of U+4E00";
    EXPECT_EQ(c.next.given, ucs4le('A') + ucs4le('B') + ucs4le(0x4E00));
}

// Some of the C library's steps end with __GCONV_OK where they took all of
// a buffer: the round's own end must still be told, and a flush must still
// reset the state and be passed on.
TEST(StepProtocol, ANextStepThatTookAllWithOkLeavesTheRoundsOwnEnd) {
    adapter_module m;
    {
        chain c(m, "BIG5-HKSCS2004//", "INTERNAL", 64);
        c.next.status_taking_all = __GCONV_OK;
        size_t consumed = 0;
        EXPECT_EQ(c.convert("AB\xA4", &consumed), __GCONV_INCOMPLETE_INPUT);
        EXPECT_EQ(consumed, 2u);
        EXPECT_EQ(c.convert("AB\x80", &consumed), __GCONV_ILLEGAL_INPUT);
        EXPECT_EQ(consumed, 2u);
    }
    {
        chain c(m, "INTERNAL", "BIG5-HKSCS2004//", 64);
        c.next.status_taking_all = __GCONV_OK;
        size_t consumed = 0;
        c.convert(ucs4le(0x00CA), &consumed);
        EXPECT_EQ(c.flush(1), __GCONV_OK);
        EXPECT_EQ(c.next.given, "\x88\x66");
        EXPECT_EQ(c.next.flushes, std::vector<int>{1});
        EXPECT_EQ(c.data().__statep->__count, 0);
    }
}

TEST(StepProtocol, RoundAfterRoundWhileTheBufferFillsUp) {
    adapter_module m;
    // Sixteen bytes hold four characters, so ten need rounds of 4, 4 and 2 within one call.
    chain c(m, "BIG5-HKSCS2004//", "INTERNAL", 16);
    size_t consumed = 0;
    EXPECT_EQ(c.convert("0123456789", &consumed), __GCONV_EMPTY_INPUT);
    EXPECT_EQ(consumed, 10u);
    std::string expected;
    for (char d : std::string("0123456789"))
        expected += ucs4le(static_cast<unsigned char>(d));
    EXPECT_EQ(c.next.given, expected);
}

TEST(StepProtocol, ANextStepTakingPartOfOneCharactersOutputIsRefused) {
    adapter_module m;
    chain c(m, "INTERNAL", "BIG5-HKSCS2004//", 64);
    // Without this flag the character would stop the call before any spelling was written.
    c.data().__flags = __GCONV_TRANSLIT;
    // The output is the three bytes Axy. A cut after x matches no input position, as one source
    // character produced both x and y, so the adapter cannot back up and reports an error.
    c.next.take = 2;
    size_t consumed = 0;
    EXPECT_EQ(c.convert(ucs4le('A') + ucs4le(translit_script::GIVES_XY), &consumed),
              __GCONV_ILLEGAL_DESCRIPTOR)
        << "the stand-in spells the character xy, and the next step took A and x";
}

TEST(StepProtocol, TheCallersOwnOutputAreaIsWrittenWithoutTheNextStep) {
    adapter_module m;
    chain c(m, "BIG5-HKSCS2004//", "INTERNAL", 64);
    unsigned char area[8];
    unsigned char *out = area;
    // The end of the output area is taken from the step's data even when the caller passes its own
    // start, so it must move along with it. The eight bytes fit the two characters exactly.
    c.data().__outbufend = area + sizeof(area);
    const std::string input = "\xA4\x40Z";
    const auto *in = reinterpret_cast<const unsigned char *>(input.data());
    size_t irreversible = 0;
    EXPECT_EQ(m.fct(&c.step(), &c.data(), &in,
                    reinterpret_cast<const unsigned char *>(input.data()) + input.size(), &out,
                    &irreversible, 0, 0),
              __GCONV_EMPTY_INPUT);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(area), static_cast<size_t>(out - area)),
              ucs4le(0x4E00) + ucs4le('Z'));
    EXPECT_EQ(c.next.given, "");
}

TEST(StepProtocol, AFlushHandsOnTheWaitingLetterThenPassesTheFlushOn) {
    adapter_module m;
    chain c(m, "INTERNAL", "BIG5-HKSCS2004//", 64);
    size_t consumed = 0;
    // U+00CA can combine with a following mark into a single code, so it is held in the state and
    // nothing reaches the next step yet.
    ASSERT_EQ(c.convert(ucs4le(0x00CA), &consumed), __GCONV_EMPTY_INPUT);
    EXPECT_EQ(c.next.given, "");
    c.next.take = 0;
    // The next step refuses the letter, so the flush must stop here with the letter still held;
    // otherwise the second flush would have nothing to deliver.
    EXPECT_EQ(c.flush(1), __GCONV_FULL_OUTPUT);
    EXPECT_TRUE(c.next.flushes.empty());
    c.next.take = -1;
    EXPECT_EQ(c.flush(1), __GCONV_OK);
    EXPECT_EQ(c.next.given, "\x88\x66");
    EXPECT_EQ(c.next.flushes, std::vector<int>{1});
    // A zero count shows the state is back at its start, with no letter waiting.
    EXPECT_EQ(c.data().__statep->__count, 0);
}

TEST(StepProtocol, AResetForgetsTheLetterAndIsPassedOn) {
    adapter_module m;
    chain c(m, "INTERNAL", "BIG5-HKSCS2004//", 64);
    size_t consumed = 0;
    c.convert(ucs4le(0x00CA), &consumed);
    EXPECT_EQ(c.flush(2), __GCONV_OK);
    EXPECT_EQ(c.next.flushes, std::vector<int>{2});
    // This second flush would bring out a letter that the reset had merely left waiting.
    EXPECT_EQ(c.flush(1), __GCONV_OK);
    EXPECT_EQ(c.next.given, "");
}

// How the C library keeps the functions of a step in a module: the address
// combined with a secret of the process, then rotated left (by 17 bits on
// x86-64, by none on some processors).
struct mangling {
    unsigned rotation;
    uintptr_t secret;

    template <typename F>
    F *mangle(F *f) const {
        const uintptr_t v = reinterpret_cast<uintptr_t>(f) ^ secret;
        return reinterpret_cast<F *>(rotation == 0 ? v : (v << rotation) | (v >> (64 - rotation)));
    }
};

// The stand-in module of the next step, and the count of its calls.
class stub_module {
  public:
    stub_module() : lib_(dlopen(STUB_NEXT_STEP_PATH, RTLD_NOW | RTLD_LOCAL)) {
        if (lib_ == nullptr)
            throw std::runtime_error(dlerror());
        fct = reinterpret_cast<__gconv_fct>(dlsym(lib_, "gconv"));
        other_function = reinterpret_cast<__gconv_fct>(dlsym(lib_, "not_gconv"));
        calls = static_cast<const int *>(dlsym(lib_, "stub_calls"));
    }
    ~stub_module() { dlclose(lib_); }
    __gconv_loaded_object *handle() const { return static_cast<__gconv_loaded_object *>(lib_); }
    __gconv_fct fct;
    __gconv_fct other_function;
    const int *calls;

  private:
    void *lib_;
};

// The chain as the C library reads it from its module cache: both steps'
// functions mangled, and no module name.
void mangle_as_from_the_cache(chain &c, const adapter_module &m, const stub_module &stub,
                              const mangling &how, __gconv_fct next_function) {
    c.step().__fct = how.mangle(m.fct);
    c.step().__init_fct = how.mangle(m.init);
    c.step().__end_fct = how.mangle(m.end);
    c.next_step().__shlib_handle = stub.handle();
    c.next_step().__fct = how.mangle(next_function);
}

TEST(StepProtocol, ANextStepInAModuleIsCalledThroughItsDemangledFunction) {
    const stub_module stub;
    const adapter_module m;
    const mangling manglings[] = {{17, 0x9E3779B97F4A7C15u}, {0, 0x5851F42D4C957F2Du}, {9, 0}};
    for (const mangling &how : manglings) {
        for (const char *from : {"BIG5-HKSCS2004//", "INTERNAL"}) {
            const std::string to =
                std::string(from) == "INTERNAL" ? "BIG5-HKSCS2004//" : "INTERNAL";
            chain c(m, from, to.c_str(), 64);
            mangle_as_from_the_cache(c, m, stub, how, stub.fct);
            const int calls_before = *stub.calls;
            size_t consumed = 0;
            EXPECT_EQ(c.convert(std::string(from) == "INTERNAL" ? ucs4le('A') : "A", &consumed),
                      __GCONV_EMPTY_INPUT)
                << "rotation " << how.rotation << ", from " << from;
            EXPECT_EQ(c.flush(1), __GCONV_OK);
            EXPECT_EQ(c.flush(2), __GCONV_OK);
            EXPECT_EQ(*stub.calls, calls_before + 3) << "the conversion and both flushes";
        }
    }
}

// What the stored function turns into must be the start of an exported
// function named gconv of a loaded object: anything else is no step
// function, and the conversion fails without calling it.
TEST(StepProtocol, ANextStepFunctionThatIsNoModulesGconvIsRefused) {
    const stub_module stub;
    const adapter_module m;
    const mangling how{17, 0x9E3779B97F4A7C15u};
    const auto *stub_start = reinterpret_cast<const unsigned char *>(stub.fct);
    const struct {
        const char *what;
        __gconv_fct next_function;
    } cases[] = {
        {"inside the module's gconv", reinterpret_cast<__gconv_fct>(stub_start + 1)},
        {"a function of another name", stub.other_function},
        {"a variable", reinterpret_cast<__gconv_fct>(const_cast<int *>(stub.calls))},
        {"no object's", reinterpret_cast<__gconv_fct>(uintptr_t{0x1000})},
    };
    for (const auto &refused : cases) {
        chain c(m, "BIG5-HKSCS2004//", "INTERNAL", 64);
        mangle_as_from_the_cache(c, m, stub, how, refused.next_function);
        const int calls_before = *stub.calls;
        size_t consumed = 0;
        EXPECT_EQ(c.convert("AB", &consumed), __GCONV_ILLEGAL_DESCRIPTOR) << refused.what;
        EXPECT_EQ(c.flush(1), __GCONV_ILLEGAL_DESCRIPTOR) << refused.what;
        EXPECT_EQ(c.flush(2), __GCONV_ILLEGAL_DESCRIPTOR) << refused.what;
        EXPECT_EQ(*stub.calls, calls_before) << refused.what;
    }
    {
        chain c(m, "BIG5-HKSCS2004//", "INTERNAL", 64);
        mangle_as_from_the_cache(c, m, stub, how, stub.fct);
        c.step().__end_fct = mangling{17, 1}.mangle(m.end);
        size_t consumed = 0;
        EXPECT_EQ(c.convert("AB", &consumed), __GCONV_ILLEGAL_DESCRIPTOR)
            << "the adapter's own functions mangled in two ways give no mangling";
    }
}

// A chain read without the cache names the module of each step: where the
// mangling cannot be learnt, the module's function is looked up by name.
TEST(StepProtocol, ANextStepInANamedModuleIsFoundByTheName) {
    const stub_module stub;
    const adapter_module m;
    {
        chain c(m, "BIG5-HKSCS2004//", "INTERNAL", 64);
        c.next_step().__shlib_handle = stub.handle();
        c.next_step().__modname = STUB_NEXT_STEP_PATH;
        const int calls_before = *stub.calls;
        size_t consumed = 0;
        EXPECT_EQ(c.convert("AB", &consumed), __GCONV_EMPTY_INPUT);
        EXPECT_EQ(consumed, 2u);
        EXPECT_EQ(*stub.calls, calls_before + 1);
    }
    {
        chain c(m, "BIG5-HKSCS2004//", "INTERNAL", 64);
        c.next_step().__shlib_handle = stub.handle();
        c.next_step().__modname = "/no/such/module.so";
        size_t consumed = 0;
        EXPECT_EQ(c.convert("AB", &consumed), __GCONV_ILLEGAL_DESCRIPTOR);
    }
}

TEST(StepProtocol, OnlyTheStepsOfTheGconvModulesFileAreOffered) {
    adapter_module m;
    // The way in from UTF-8 is refused on purpose: the C library gives //TRANSLIT only to a step
    // that reads INTERNAL.
    const struct {
        const char *from;
        const char *to;
        int status;
    } cases[] = {
        {"BIG5-HKSCS2004//", "INTERNAL", __GCONV_OK},
        {"INTERNAL", "BIG5-HKSCS2004//", __GCONV_OK},
        {"BIG5-HKSCS2004//", "ISO-10646/UTF8/", __GCONV_OK},
        {"ISO-10646/UTF8/", "BIG5-HKSCS2004//", __GCONV_NOCONV},
        {"UTF-8//", "INTERNAL", __GCONV_NOCONV},
        {"INTERNAL", "ISO-10646/UTF8/", __GCONV_NOCONV},
    };
    for (const auto &c : cases) {
        std::string from = c.from;
        std::string to = c.to;
        __gconv_step step{};
        step.__from_name = from.data();
        step.__to_name = to.data();
        EXPECT_EQ(m.init(&step), c.status) << from << " -> " << to;
        // `end` is paired with a successful init; a refused step has nothing to release.
        if (c.status == __GCONV_OK)
            m.end(&step);
    }
}

} // namespace
