// Creating, inspecting, reconfiguring and destroying handles through the
// module's exported entry points, and the set of symbols it exports.
#include "icv_pair_list.h"
#include "tests/codecs/codec_handle.h"
#include "tests/module/boundary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace boundary;

// The dynamic symbols the module defines, as the binutils see them.
std::set<std::string> defined_dynamic_symbols(const std::string &path) {
    // The path stands in single quotes for the shell, so it may contain spaces but no single
    // quote.
    const std::string command = std::string(ICV_NM) + " -D --defined-only '" + path + "'";
    // If nm fails after the shell has started, no lines arrive and the set stays empty, which the
    // comparison in the test then rejects.
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return {};
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        // The type letter stays in the key, so "T _icv_open" matches only as a global code symbol.
        // The same name exported as data would show as a difference.
        if (fields >> address >> type >> name)
            names.insert(type + " " + name);
    }
    return names;
}

TEST(ExportedSymbols, EveryModuleDefinesOnlyTheEntryPointsAndTheEngineFunctions) {
    // The sets must be equal, so a missing entry point fails as surely as an extra export. A new
    // exported function has to be added here.
    const std::set<std::string> expected = {
        "T _icv_open",           "T _icv_open_attr",       "T _icv_iconvctl",
        "T _icv_close",          "T _icv_iconv",           "T _icv_iconvstr",
        "T _generic_iconv_open", "T _generic_iconv_close", "T _generic_iconv"};
    for (const icv_built_pair &pair : ICV_BUILT_PAIRS)
        EXPECT_EQ(defined_dynamic_symbols(pair.module), expected) << pair.module;
}

// The data a module defines, name and size, as the binutils see them in its
// whole symbol table.
std::map<std::string, unsigned long> defined_data_sizes(const std::string &path) {
    // Without -D, nm reads the full symbol table, which also lists local symbols. The descriptors
    // are found only there, as the test above allows no data among the exports, so the modules
    // must not be stripped before this runs.
    const std::string command = std::string(ICV_NM) + " -S --defined-only '" + path + "'";
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    std::map<std::string, unsigned long> sizes;
    if (!pipe)
        return sizes;
    char line[512];
    while (fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::istringstream fields(line);
        std::string address, size, type, name;
        // nm prints a size only for symbols that have one. Other lines have three fields, so
        // reading the fourth fails and they are skipped. Sizes are hexadecimal: 0000000000000010
        // is stored as 16. The type is not checked, so sized functions land in the map too.
        if (fields >> address >> size >> type >> name)
            sizes[name] = std::stoul(size, nullptr, 16);
    }
    return sizes;
}

// A module links the encodings of its own pair and no other: the
// descriptors it defines are the two it drives.
TEST(LinkedCode, EveryModuleDefinesTheDescriptorsOfItsPairAlone) {
    for (const icv_built_pair &pair : ICV_BUILT_PAIRS) {
        std::set<std::string> descriptors;
        for (const auto &[name, size] : defined_data_sizes(pair.module)) {
            // The name's ending is the only test for a descriptor, so any other sized symbol
            // ending in "_desc" would make the comparison fail.
            if (name.ends_with("_desc"))
                descriptors.insert(name);
        }
        EXPECT_EQ(descriptors, (std::set<std::string>{pair.from_descriptor, pair.to_descriptor}))
            << pair.module;
    }
}

// Out of BIG5-HKSCS:2004 a module never looks a code up in the reverse
// table, and links the one-entry placeholder in its place.
TEST(LinkedCode, ModulesOutOfBig5hkLinkTheOneEntryReverseTable) {
    for (const icv_built_pair &pair : ICV_BUILT_PAIRS) {
        if (std::string_view(pair.from) != "BIG5-HKSCS2004")
            continue;
        const std::map<std::string, unsigned long> sizes = defined_data_sizes(pair.module);
        // This has to be an assertion that ends the test, because at() below throws when the name
        // is absent.
        ASSERT_TRUE(sizes.contains("unicode_big5hk_tab")) << pair.module;
        // An entry is a pair of 32-bit words, so the placeholder takes 8 bytes. A larger size
        // means that the full table was linked.
        EXPECT_EQ(sizes.at("unicode_big5hk_tab"), 2 * sizeof(uint32_t)) << pair.module;
    }
}

// Every field of a handle that the module has just created, other than
// conv_flags and the transliteration library.
void expect_fresh_fields(void *cd) {
    generic_iconv_state *st = state(cd);
    EXPECT_EQ(st->_errno, 0);
    EXPECT_EQ(st->nonid_total, 0u);
    EXPECT_EQ(st->from_wchar, 0);
    EXPECT_EQ(st->to_wchar, 0);
    EXPECT_EQ(st->reserved_status, 0);
    EXPECT_EQ(st->hex_restored, 0);
    EXPECT_EQ(st->direct_conv, nullptr);
    EXPECT_EQ(st->from_enc_udata, nullptr) << "BIG5-HKSCS keeps no private data";
    // The next check reads through this pointer, so a null one must stop here. The assertion
    // leaves only this helper, and the calling test goes on.
    ASSERT_NE(st->to_enc_udata, nullptr) << "UCS-4 keeps its byte-order record";
    EXPECT_EQ(byte_order_record(cd), BYTE_ORDER_FRESH);
    EXPECT_EQ(st->via_iconvstr, 0);
    EXPECT_EQ(st->compose_tab, nullptr);
    EXPECT_EQ(st->compose_len, 0u);
    EXPECT_EQ(st->hex_len, 0u);
    EXPECT_EQ(st->hex_src_len, 0u);
}

// Compares only as many characters as `expected` has, so `chars` must hold at least that many and
// whatever follows them goes unnoticed.
bool holds_chars(const uint32_t *chars, std::u32string_view expected) {
    return std::equal(expected.begin(), expected.end(), chars);
}

TEST(FreshHandle, IsWiredFromBig5HkscsToUcs4WithZeroFlags) {
    const icv_test::module &m = built_module();
    // The first handle stays open while the second is examined, so equal descriptor pointers mean
    // sharing and not reuse of freed memory.
    icv_test::handle first(m, 0);
    void *second = m.open(nullptr);
    ASSERT_NE(second, INVALID_HANDLE);
    expect_fresh_fields(second);
    EXPECT_EQ(state(second)->conv_flags, 0u);

    const encoding_desc *from = state(second)->from_enc;
    const encoding_desc *to = state(second)->to_enc;
    EXPECT_EQ(from, state(first.get())->from_enc) << "descriptors are shared by all handles";
    EXPECT_EQ(to, state(first.get())->to_enc);
    ASSERT_NE(from, to);
    for (const encoding_desc *desc : {from, to}) {
        // The length is in bytes: one 32-bit character, the "?" checked on the next line.
        EXPECT_EQ(desc->non_id_chars_len, 4u);
        EXPECT_TRUE(holds_chars(desc->non_id_chars, U"?"));
        EXPECT_TRUE(holds_chars(desc->illegal_prefix, U"IL--"));
        EXPECT_TRUE(holds_chars(desc->non_id_prefix, U"NI--"));
        EXPECT_EQ(desc->save_udata, nullptr);
        EXPECT_EQ(desc->restore_udata, nullptr);
        EXPECT_EQ(desc->output_reset, nullptr);
    }
    // This matches the fresh fields: the source has no initialiser and its private data is null,
    // while the target's initialiser goes with the byte-order record.
    EXPECT_EQ(from->init_udata, nullptr);
    EXPECT_NE(to->init_udata, nullptr);

    // The pointers alone do not tell which encoding is which, so each descriptor is recognised by
    // what it converts. A440 must give U+4E00, and U+20021, which needs more than 16 bits, must
    // come back unchanged as one 4-byte unit.
    uint32_t ucs4[4] = {};
    size_t ucs4_len = 0;
    EXPECT_GT(from->inc_to_ucs4(ucs4, &ucs4_len, 0xA440), 0) << "the source is BIG5-HKSCS";
    EXPECT_EQ(ucs4[0], 0x4E00u);
    inc target[4] = {};
    const uint32_t supplementary = 0x20021;
    EXPECT_EQ(to->ucs4_to_inc(target, &supplementary, 4), 4) << "the target is UCS-4";
    EXPECT_EQ(target[0], supplementary);
    m.close(second);
}

struct open_attr_case {
    uint32_t flags;
    int drop; // what CTL_GET_DROP reports
    int translit;
};

class OpenAttr : public testing::TestWithParam<open_attr_case> {};

TEST_P(OpenAttr, StoresEveryFlagBitAndIsOtherwiseFresh) {
    const icv_test::module &m = built_module();
    const open_attr_case &c = GetParam();
    // The entry point takes a signed int, so 0xFFFFFFFF travels as -1. The cast back to uint32_t
    // below restores it for the comparison.
    void *cd = m.open_attr(static_cast<int>(c.flags), nullptr);
    ASSERT_NE(cd, INVALID_HANDLE);
    expect_fresh_fields(cd);
    EXPECT_EQ(state(cd)->conv_flags, c.flags);
    // A value that no row expects, so a request that succeeds without writing its answer is
    // caught.
    int value = -7;
    EXPECT_EQ(m.iconvctl(cd, CTL_GET_FLAGS, &value), 0);
    EXPECT_EQ(static_cast<uint32_t>(value), c.flags);
    EXPECT_EQ(m.iconvctl(cd, CTL_GET_DROP, &value), 0);
    EXPECT_EQ(value, c.drop);
    EXPECT_EQ(m.iconvctl(cd, CTL_GET_TRANSLIT, &value), 0);
    EXPECT_EQ(value, c.translit);
    m.close(cd);
}

// Either of the bits 0x100 and 0x800 is enough for drop to read as 1, and 0x4000 alone decides
// translit. The last row, 0x80F0, sets other bits only: they must be stored, yet both answers stay
// 0.
INSTANTIATE_TEST_SUITE_P(Flags, OpenAttr,
                         testing::Values(open_attr_case{0x900, 1, 0}, open_attr_case{0x100, 1, 0},
                                         open_attr_case{0x800, 1, 0}, open_attr_case{0x4000, 0, 1},
                                         open_attr_case{0xFFFFFFFF, 1, 1},
                                         open_attr_case{0x80F0, 0, 0}));

// One control request in a sequence on the same handle.
struct ctl_step {
    int request;
    int arg; // *arg before the call
    int result;
    int error;     // errno after a failed request
    int arg_after; // *arg after the call
    uint32_t flags_after;
};

// Differs from every answer in the table, so it shows both a get request that writes nothing and a
// refused request that writes something.
constexpr int JUNK = 0x5A5A;
// Fills the error column of successful steps. The test reads errno only when the result is not 0,
// so these rows say nothing about errno.
constexpr int NO_ERROR = 0;

// Each step starts where the previous one left the handle.
const ctl_step control_sequence[] = {
    {CTL_GET_FLAGS, JUNK, 0, NO_ERROR, 0, 0},
    {CTL_GET_DROP, JUNK, 0, NO_ERROR, 0, 0},
    {CTL_GET_TRANSLIT, JUNK, 0, NO_ERROR, 0, 0},
    {CTL_GET_RESERVED_STATUS, JUNK, 0, NO_ERROR, 0, 0},
    {CTL_SET_FLAGS, 0x102, 0, NO_ERROR, 0x102, 0x102},
    {CTL_GET_DROP, JUNK, 0, NO_ERROR, 1, 0x102},
    {CTL_SET_DROP, 0, 0, NO_ERROR, 0, 0x2},
    {CTL_GET_DROP, JUNK, 0, NO_ERROR, 0, 0x2},
    {CTL_SET_DROP, 7, 0, NO_ERROR, 7, 0x902},
    {CTL_SET_TRANSLIT, 3, 0, NO_ERROR, 3, 0x4902},
    {CTL_GET_TRANSLIT, JUNK, 0, NO_ERROR, 1, 0x4902},
    {0, JUNK, -1, ENOTSUP, JUNK, 0x4902},
    {8, JUNK, -1, ENOTSUP, JUNK, 0x4902},
    {-1, JUNK, -1, ENOTSUP, JUNK, 0x4902},
    {INT_MIN, JUNK, -1, ENOTSUP, JUNK, 0x4902},
    {CTL_SET_TRANSLIT, 0, 0, NO_ERROR, 0, 0x902},
    {CTL_GET_TRANSLIT, JUNK, 0, NO_ERROR, 0, 0x902},
    {CTL_SET_FLAGS, 0x800, 0, NO_ERROR, 0x800, 0x800},
    {CTL_GET_DROP, JUNK, 0, NO_ERROR, 1, 0x800},
    {CTL_SET_FLAGS, -1, 0, NO_ERROR, -1, 0xFFFFFFFF},
    {CTL_GET_FLAGS, JUNK, 0, NO_ERROR, -1, 0xFFFFFFFF},
    {CTL_SET_DROP, 0, 0, NO_ERROR, 0, 0xFFFFF6FF},
    {CTL_SET_TRANSLIT, 0, 0, NO_ERROR, 0, 0xFFFFB6FF},
    {CTL_GET_RESERVED_STATUS, JUNK, 0, NO_ERROR, 0, 0xFFFFB6FF},
    {CTL_SET_DROP, 1, 0, NO_ERROR, 1, 0xFFFFBFFF},
    {CTL_SET_FLAGS, 0, 0, NO_ERROR, 0, 0},
};

// Setting drop to any nonzero value sets both 0x100 and 0x800, and 0 clears both. From 0x102, drop
// 0 leaves 0x2, drop 7 gives 0x902 and translit 3 adds 0x4000 for 0x4902. From all ones, clearing
// drop and then translit gives 0xFFFFF6FF and 0xFFFFB6FF.
TEST(ControlRequests, ChangeOnlyTheirOwnBitsAndRefuseUnknownRequests) {
    const icv_test::module &m = built_module();
    // One handle serves all the steps, so the rows depend on their order: inserting or removing a
    // set request changes the flags expected of the rows after it.
    icv_test::handle h(m, 0);
    int step_number = 0;
    for (const ctl_step &step : control_sequence) {
        SCOPED_TRACE("step " + std::to_string(step_number++) + ": request " +
                     std::to_string(step.request));
        int arg = step.arg;
        // Set again for each step, since a refused request leaves ENOTSUP behind and the next
        // refusal would otherwise pass without setting it.
        errno = ERRNO_BEFORE;
        EXPECT_EQ(m.iconvctl(h.get(), step.request, &arg), step.result);
        if (step.result != 0) {
            EXPECT_EQ(errno, step.error);
        }
        EXPECT_EQ(arg, step.arg_after);
        // Read from the handle itself after get and refused requests too, so a side effect shows
        // without trusting CTL_GET_FLAGS.
        EXPECT_EQ(state(h.get())->conv_flags, step.flags_after);
    }
}

// A null handle is an error to report here, unlike in a control request, where it fails an
// assertion.
TEST(Close, NullHandleSetsEbadf) {
    errno = 0;
    built_module().close(nullptr);
    EXPECT_EQ(errno, EBADF);
}

// The handle a failed open returns is no handle: every entry point that
// takes one answers it as the C library's iconv does, with EBADF, and
// touches nothing, in every module.
class InvalidHandle : public testing::TestWithParam<const char *> {
  protected:
    const icv_test::module m{GetParam()};
};

TEST_P(InvalidHandle, ConversionAndFlushFailWithEbadfAndMoveNothing) {
    // One plain character and ample room leave no other reason to fail, so the error can come only
    // from the handle.
    char input[] = "A";
    char output[8];
    char *inp = input;
    size_t in_left = 1;
    char *outp = output;
    size_t out_left = sizeof output;

    errno = 0;
    EXPECT_EQ(m.iconv(INVALID_HANDLE, &inp, &in_left, &outp, &out_left), FAILED);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(inp, input);
    EXPECT_EQ(in_left, 1u);
    EXPECT_EQ(outp, output);
    EXPECT_EQ(out_left, sizeof output);

    errno = 0;
    // A null input makes this the flush form. It reuses the output pointer and count, which the
    // checks above have shown to be unmoved.
    EXPECT_EQ(m.iconv(INVALID_HANDLE, nullptr, nullptr, &outp, &out_left), FAILED);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(outp, output);
    EXPECT_EQ(out_left, sizeof output);
}

TEST_P(InvalidHandle, EveryControlRequestFailsWithEbadfAndLeavesItsArgument) {
    // The range takes in request 0, which an open handle refuses with ENOTSUP. EBADF for it here
    // means that the handle is checked before the request.
    for (int request = 0; request <= CTL_GET_RESERVED_STATUS + 1; ++request) {
        SCOPED_TRACE("request " + std::to_string(request));
        int arg = 1;
        errno = 0;
        EXPECT_EQ(m.iconvctl(INVALID_HANDLE, request, &arg), -1);
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(arg, 1);
    }
}

TEST_P(InvalidHandle, CloseSetsEbadf) {
    errno = 0;
    m.close(INVALID_HANDLE);
    EXPECT_EQ(errno, EBADF);
}

// Holds borrowed pointers to the paths of the pair table. ValuesIn copies the pointers, not the
// text.
std::vector<const char *> every_module() {
    std::vector<const char *> paths;
    for (const icv_built_pair &pair : ICV_BUILT_PAIRS)
        paths.push_back(pair.module);
    return paths;
}

INSTANTIATE_TEST_SUITE_P(EveryModule, InvalidHandle, testing::ValuesIn(every_module()),
                         [](const testing::TestParamInfo<const char *> &info) {
                             // Test names may not contain punctuation such as "-" or "%", so each
                             // such character becomes "_". Names must also be unique, so two
                             // modules whose file names differ only in punctuation would collide.
                             std::string name = std::filesystem::path(info.param).stem();
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// A null handle or argument of a control request is a broken precondition,
// not an error to report: the invalid handle does not change that.
TEST(ControlRequestDeathTest, NullHandleOrArgumentFailsTheAssertion) {
    // In this style the child process starts the test program afresh and runs this test up to the
    // death statement, instead of continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const icv_test::module &m = built_module();
    // The pattern names the source file, the function and the text of the condition, so moving or
    // rewording that assertion means changing this too.
    const std::string assertion = codec_test::assertion_regex(
        "generic_iconv/iconv_common_impl", "_icv_iconvctl", "cd != NULL && arg != NULL");
    int arg = 0;
    EXPECT_DEATH(m.iconvctl(nullptr, CTL_GET_FLAGS, &arg), assertion);
    // With both arguments bad, the assertion must win. If the invalid handle were checked first,
    // the call would return with EBADF and the process would not die.
    EXPECT_DEATH(m.iconvctl(INVALID_HANDLE, CTL_GET_FLAGS, nullptr), assertion);
    icv_test::handle h(m, 0);
    EXPECT_DEATH(m.iconvctl(h.get(), CTL_GET_FLAGS, nullptr), assertion);
}

} // namespace
