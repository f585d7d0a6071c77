// Handles wired from outside: the module exports the engine's open, close
// and conversion call, so a caller may build a handle with any pair of
// descriptors, the module's own or its copies with other slots, and convert
// through it. The module's fast path must then act only for the pair it was
// written for, and the engine's preconditions must fail their assertions.
#include "tests/codecs/codec_handle.h"
#include "tests/support/checked_call.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using icv_test::FAILED;
using icv_test::ucs4le;

struct engine_functions {
    int (*open)(generic_iconv_state *);
    void (*close)(generic_iconv_state *);
    size_t (*convert)(generic_iconv_state *, char **, size_t *, char **, size_t *);
};

const icv_test::module &shipped_module() {
    static const icv_test::module m(ICV_MODULE_PATH);
    return m;
}

engine_functions engine() {
    const icv_test::module &m = shipped_module();
    return {
        reinterpret_cast<int (*)(generic_iconv_state *)>(m.symbol("_generic_iconv_open")),
        reinterpret_cast<void (*)(generic_iconv_state *)>(m.symbol("_generic_iconv_close")),
        reinterpret_cast<size_t (*)(generic_iconv_state *, char **, size_t *, char **, size_t *)>(
            m.symbol("_generic_iconv"))};
}

// The module's two descriptors, as a handle of its own names them.
struct module_descriptors {
    const encoding_desc *big5hk;
    const encoding_desc *ucs4le;
};

module_descriptors descriptors() {
    const icv_test::module &m = shipped_module();
    void *cd = m.open(nullptr);
    const auto *st = static_cast<const generic_iconv_state *>(cd);
    module_descriptors found{st->from_enc, st->to_enc};
    m.close(cd);
    return found;
}

// The engine's conversion call in the shape of a module's _icv_iconv.
size_t engine_iconv(void *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                    size_t *outbytesleft) {
    return engine().convert(static_cast<generic_iconv_state *>(st), inbuf, inbytesleft, outbuf,
                            outbytesleft);
}

// A handle of the given pair, opened and closed by the module's engine.
class wired_handle {
  public:
    wired_handle(const encoding_desc *from, const encoding_desc *to) {
        st.from_enc = from;
        st.to_enc = to;
        if (engine().open(&st) != 1)
            throw std::runtime_error("the engine did not open the handle");
    }
    ~wired_handle() { engine().close(&st); }
    wired_handle(const wired_handle &) = delete;
    wired_handle &operator=(const wired_handle &) = delete;

    // One call with ample room, checked as every call of a module is.
    icv_test::call_result convert(const std::string &input) {
        return icv_test::convert(engine_iconv, &st, input, icv_test::ample_room(input.size()),
                                 icv_test::any_module_rules());
    }

    generic_iconv_state st{};
};

// Text long enough for the fast path's windows: ASCII and U+4E00 (A4 40)
// in turn, with runs of each.
constexpr size_t REPEATS = 60;

std::string repeated(const std::string &unit) {
    std::string text;
    for (size_t i = 0; i < REPEATS; ++i)
        text += unit;
    return text;
}

const std::string BIG5_TEXT = repeated("AB\xA4\x40\xA4\x40xyz");

TEST(WiredHandle, UcsFourIntoUcsFourPassesTheCharactersThrough) {
    const module_descriptors d = descriptors();
    wired_handle h(d.ucs4le, d.ucs4le);
    const std::string text = repeated(ucs4le('A') + ucs4le(0x4E00));
    const auto got = h.convert(text);
    EXPECT_EQ(got.result, 0u);
    EXPECT_EQ(got.consumed, text.size());
    EXPECT_TRUE(got.output == text) << got.output.size() << " bytes written";
}

TEST(WiredHandle, BigFiveIntoBigFivePassesTheBytesThrough) {
    const module_descriptors d = descriptors();
    wired_handle h(d.big5hk, d.big5hk);
    const auto got = h.convert(BIG5_TEXT);
    EXPECT_EQ(got.result, 0u);
    EXPECT_TRUE(got.output == BIG5_TEXT) << got.output.size() << " bytes written";
}

TEST(WiredHandle, UcsFourIntoBigFiveWithoutReverseTableReplacesEveryIdeograph) {
    const module_descriptors d = descriptors();
    wired_handle h(d.ucs4le, d.big5hk);
    const auto got = h.convert(repeated(ucs4le('A') + ucs4le(0x4E00)));
    EXPECT_EQ(got.result, 4 * REPEATS) << "the input bytes of the replaced characters";
    EXPECT_EQ(got.output, repeated("A?"));
}

// A copy of UCS-4LE that cannot represent U+4E00.
int (*shipped_ucs4_to_inc)(inc *, const uint32_t *, size_t);
int ucs4_to_inc_without_4e00(inc *dst, const uint32_t *ucs4, size_t ucs4_len) {
    if (*ucs4 == 0x4E00)
        return 0;
    return shipped_ucs4_to_inc(dst, ucs4, ucs4_len);
}

TEST(WiredHandle, ATargetWithoutTheCharacterGetsTheNonIdenticalPolicy) {
    const module_descriptors d = descriptors();
    encoding_desc narrow = *d.ucs4le;
    shipped_ucs4_to_inc = d.ucs4le->ucs4_to_inc;
    narrow.ucs4_to_inc = ucs4_to_inc_without_4e00;
    wired_handle h(d.big5hk, &narrow);
    const auto got = h.convert(BIG5_TEXT);
    EXPECT_EQ(got.result, 4 * REPEATS) << "two characters of two bytes each time";
    EXPECT_TRUE(got.output == repeated(ucs4le("AB??xyz")));
}

// A copy of BIG5-HKSCS that counts its checkpoints.
size_t checkpoints = 0;
int count_checkpoint(void *) {
    ++checkpoints;
    return 1;
}

TEST(WiredHandle, ASourceWithACheckpointGetsOneForEveryCharacter) {
    const module_descriptors d = descriptors();
    encoding_desc counted = *d.big5hk;
    counted.save_udata = count_checkpoint;
    wired_handle h(&counted, d.ucs4le);
    checkpoints = 0;
    const auto got = h.convert(BIG5_TEXT);
    EXPECT_EQ(got.output.size(), 7 * REPEATS * 4);
    EXPECT_EQ(checkpoints, 7 * REPEATS);
}

TEST(WiredHandle, TheModulesOwnPairStillConverts) {
    const module_descriptors d = descriptors();
    wired_handle h(d.big5hk, d.ucs4le);
    const auto got = h.convert(BIG5_TEXT);
    EXPECT_TRUE(got.output == repeated(ucs4le('A') + ucs4le('B') + ucs4le(0x4E00) + ucs4le(0x4E00) +
                                       ucs4le("xyz")));
}

// The engine's preconditions, each broken on purpose by a handle or a
// descriptor that no module builds.
using codec_test::assertion_regex;

void open_broken(void (*breaks)(generic_iconv_state *)) {
    const module_descriptors d = descriptors();
    generic_iconv_state st{};
    st.from_enc = d.big5hk;
    st.to_enc = d.ucs4le;
    breaks(&st);
    engine().open(&st);
}

// Stands in for a record the handle already owns.
int foreign_record;

// Converts `input` with flags through an opened handle of the pair.
void convert_with(const encoding_desc *from, const encoding_desc *to, uint32_t flags,
                  std::string input) {
    wired_handle h(from, to);
    h.st.conv_flags = flags;
    h.convert(input);
}

void flush_with(const encoding_desc *from, const encoding_desc *to,
                void (*holds)(generic_iconv_state *)) {
    wired_handle h(from, to);
    holds(&h.st);
    icv_test::flush(engine_iconv, &h.st, icv_test::flush_form::null_inbuf_with_room, 64,
                    icv_test::any_module_rules());
}

int hex_as_two_incs(inc *dst, const uint32_t *ucs4, size_t) {
    dst[0] = dst[1] = *ucs4;
    return 8;
}

// A hex digit the look-ahead accepts and the byte's value then refuses.
int hex_digit_calls = 0;
int hex_digit_twice(inc) {
    return ++hex_digit_calls <= 2 ? 4 : -1;
}

constexpr compose_item ONE_ITEM[] = {{{'P', 'Q'}, 2, COMPOSED_KEY_MIN}};

struct engine_assertion {
    const char *name;
    void (*call)();
    const char *function;
    const char *expression;
};

const engine_assertion ENGINE_ASSERTIONS[] = {
    {"open with a record already there",
     [] { open_broken([](generic_iconv_state *st) { st->to_enc_udata = &foreign_record; }); },
     "_generic_iconv_open", "st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL"},
    {"open with both wide-character sides",
     [] { open_broken([](generic_iconv_state *st) { st->from_wchar = st->to_wchar = 1; }); },
     "_generic_iconv_open", "!st->from_wchar || !st->to_wchar"},
    {"open reading wide characters without a reader for them",
     [] { open_broken([](generic_iconv_state *st) { st->from_wchar = 1; }); },
     "_generic_iconv_open", "st->from_wchar? (NULL != st->from_enc->read_wchar): 1"},
    {"open writing wide characters without a writer for them",
     [] { open_broken([](generic_iconv_state *st) { st->to_wchar = 1; }); }, "_generic_iconv_open",
     "st->to_wchar? (NULL != st->to_enc->output_wchar): 1"},
    {"hex replacement into a target that makes two incs of a digit",
     [] {
         const module_descriptors d = descriptors();
         encoding_desc doubling = *d.ucs4le;
         doubling.ucs4_to_inc = hex_as_two_incs;
         convert_with(d.big5hk, &doubling, FLAG_ILLEGAL_TO_HEX, "\x80");
     },
     "replace_with_hex_string", "len == sizeof(unsigned)"},
    {"flush of a held inc that does not convert",
     [] {
         const module_descriptors d = descriptors();
         flush_with(d.big5hk, d.ucs4le, [](generic_iconv_state *st) {
             st->hex_buf[0] = 0x8140;
             st->hex_len = 1;
         });
     },
     "incs_to_incs", "ret_len > 0"},
    {"flush of composed incs between equal encodings",
     [] {
         const module_descriptors d = descriptors();
         flush_with(d.big5hk, d.big5hk, [](generic_iconv_state *st) {
             st->compose_buf[0] = 'P';
             st->compose_len = 1;
         });
     },
     "generic_iconv_reset", "st->from_enc != st->to_enc"},
    {"composition table without items",
     [] {
         const module_descriptors d = descriptors();
         wired_handle h(d.big5hk, d.ucs4le);
         h.st.compose_tab = ONE_ITEM;
         h.convert("P");
     },
     "compose_match", "buf_len && comp_len && inc"},
    {"hex digits that change their mind",
     [] {
         const module_descriptors d = descriptors();
         encoding_desc fickle = *d.big5hk;
         fickle.hex_to_int = hex_digit_twice;
         convert_with(&fickle, d.ucs4le, FLAG_ILLEGAL_FROM_HEX, "IL--41");
     },
     "toDecml", "i0 != -1 && i1 != -1"},
};

TEST(EngineDeathTest, BrokenPreconditionsAbortWithTheirExpression) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const engine_assertion &a : ENGINE_ASSERTIONS) {
        SCOPED_TRACE(a.name);
        EXPECT_DEATH(a.call(),
                     assertion_regex("generic_iconv/generic_iconv", a.function, a.expression));
    }
}

} // namespace
