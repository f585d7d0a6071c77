// The transliteration library is optional and loaded once per handle (a
// string call's handle, which can never transliterate, does without): the
// module built to look for it at a missing path, at a stand-in without the
// function, and at a stand-in with it.
#include "tests/module/boundary.h"
#include "tests/support/translit_standin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

using namespace boundary;

TEST(TranslitLibrary, MissingLibraryStillGivesAWorkingHandleAndLeavesErrnoAlone) {
    icv_test::module m(MODULE_TRANSLIT_MISSING);
    dlerror();
    errno = ERRNO_BEFORE;
    void *cd = m.open(nullptr);
    ASSERT_NE(cd, INVALID_HANDLE);
    EXPECT_EQ(errno, ERRNO_BEFORE);
    EXPECT_EQ(dlerror(), nullptr) << "the loader was asked for a library that is not there";
    EXPECT_EQ(state(cd)->translit_lib, nullptr);
    EXPECT_EQ(state(cd)->translit_fn, nullptr);
    EXPECT_EQ(icv_test::convert(m, cd, "A\xA4\x40", 8, icv_test::big5hk_ucs4le_rules(0)).output,
              icv_test::ucs4le("A") + icv_test::ucs4le(0x4E00));
    m.close(cd);
}

TEST(TranslitLibrary, WithoutTheFunctionStaysLoadedUntilClose) {
    icv_test::module m(MODULE_TRANSLIT_WITHOUT_FUNCTION);
    const int loads = translit_standin_loads;
    const int unloads = translit_standin_unloads;
    void *cd = m.open(nullptr);
    ASSERT_NE(cd, INVALID_HANDLE);
    EXPECT_NE(state(cd)->translit_lib, nullptr);
    EXPECT_EQ(state(cd)->translit_fn, nullptr);
    EXPECT_TRUE(icv_test::is_loaded(STANDIN_WITHOUT_FUNCTION));
    EXPECT_EQ(translit_standin_loads, loads + 1);
    m.close(cd);
    // The probe finds nothing only if the handle held the last reference to the library.
    EXPECT_FALSE(icv_test::is_loaded(STANDIN_WITHOUT_FUNCTION));
    EXPECT_EQ(translit_standin_unloads, unloads + 1);
}

TEST(TranslitLibrary, EachHandleHoldsALoadOfItsOwn) {
    icv_test::module m(MODULE_TRANSLIT_PRESENT);
    const int loads = translit_standin_loads;
    const int unloads = translit_standin_unloads;
    void *first = m.open(nullptr);
    // The first handle is opened without the transliteration flag and this one with it; both must
    // still get the library and its function.
    void *second = m.open_attr(static_cast<int>(FLAG_NON_ID_TRANSLIT), nullptr);
    ASSERT_NE(first, INVALID_HANDLE);
    ASSERT_NE(second, INVALID_HANDLE);
    // Opening a library that is already loaded just raises its reference count, so the constructor
    // runs once for the two handles.
    EXPECT_EQ(translit_standin_loads, loads + 1);

    // RTLD_NOLOAD finds the copy already in the process, but success still adds a reference.
    void *lib = dlopen(STANDIN_WITH_FUNCTION, RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    void *function = dlsym(lib, "transliterate");
    // Given back at once, or the library would outlive both handles and the last probe would fail.
    // The function address stays valid because the handles keep the library loaded.
    dlclose(lib);
    EXPECT_NE(function, nullptr);
    for (void *cd : {first, second}) {
        EXPECT_NE(state(cd)->translit_lib, nullptr);
        EXPECT_EQ(reinterpret_cast<void *>(state(cd)->translit_fn), function);
    }

    m.close(first);
    EXPECT_TRUE(icv_test::is_loaded(STANDIN_WITH_FUNCTION))
        << "the second handle still holds a load";
    m.close(second);
    EXPECT_FALSE(icv_test::is_loaded(STANDIN_WITH_FUNCTION));
    EXPECT_EQ(translit_standin_unloads, unloads + 1);
}

// A string call's flags are masked to FLAG_SKIP_NUL and FLAG_ILLEGAL_SUBST,
// so it can never transliterate and has no use for the library, even when
// its caller asks for transliteration.
TEST(TranslitLibrary, StringConversionNeverLoadsIt) {
    icv_test::module m(MODULE_TRANSLIT_PRESENT);
    const int loads = translit_standin_loads;
    for (const uint32_t flags : {0u, static_cast<uint32_t>(FLAG_NON_ID_TRANSLIT)}) {
        char in[] = "AB";
        char out[8];
        size_t in_left = 2;
        size_t out_left = sizeof out;
        EXPECT_EQ(m.iconvstr(in, &in_left, out, &out_left, static_cast<int>(flags)), 0u);
        EXPECT_EQ(std::string(out, sizeof out - out_left), icv_test::ucs4le("AB"));
    }
    EXPECT_EQ(translit_standin_loads, loads);
    EXPECT_FALSE(icv_test::is_loaded(STANDIN_WITH_FUNCTION));
}

} // namespace
