// Opening a handle when one of its heap blocks cannot be allocated: the open
// fails with ENOMEM and leaves nothing behind, neither a block nor a load of
// the transliteration library. A string call, whose handle lives on its
// stack, allocates only the byte-order record, and fails alike without it.
//
// This executable defines malloc, calloc and free, so every allocation in the
// process comes through here and is forwarded to the C library's own
// allocator. One allocation can be armed to fail: the next one of a given
// function and size made by code of the module under test.
#include "tests/module/boundary.h"
#include "tests/support/translit_standin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <link.h>
#include <string>
#include <vector>

extern "C" {
void *__libc_malloc(size_t bytes);
void *__libc_calloc(size_t count, size_t bytes);
void __libc_free(void *block);
}

namespace {

enum class allocator { none, malloc, calloc };

struct armed_failure {
    allocator function;
    size_t bytes;
};

// Everything the allocator touches is plain static data, usable before
// main and from any allocation.
constinit armed_failure armed = {allocator::none, 0};
constinit uintptr_t module_begin = 0;
constinit uintptr_t module_end = 0;
constexpr size_t MAX_LIVE_BLOCKS = 16;
constinit void *module_blocks[MAX_LIVE_BLOCKS] = {}; // allocated by the module, not yet freed

bool from_module(const void *caller) {
    const auto address = reinterpret_cast<uintptr_t>(caller);
    return address >= module_begin && address < module_end;
}

bool injects_failure(allocator function, size_t bytes, const void *caller) {
    if (armed.function != function || armed.bytes != bytes || !from_module(caller))
        return false;
    armed.function = allocator::none;
    return true;
}

void track(void *block, const void *caller) {
    if (block == nullptr || !from_module(caller))
        return;
    for (void *&slot : module_blocks) {
        if (slot == nullptr) {
            slot = block;
            return;
        }
    }
    abort(); // far more live blocks than any handle holds
}

void untrack(void *block) {
    for (void *&slot : module_blocks) {
        if (slot == block && block != nullptr)
            slot = nullptr;
    }
}

size_t live_module_blocks() {
    size_t n = 0;
    for (void *slot : module_blocks)
        n += slot != nullptr;
    return n;
}

} // namespace

// An injected failure leaves errno alone, so the ENOMEM that a test sees is
// the one the module reports itself.
extern "C" void *malloc(size_t bytes) noexcept {
    const void *caller = __builtin_return_address(0);
    if (injects_failure(allocator::malloc, bytes, caller))
        return nullptr;
    void *block = __libc_malloc(bytes);
    track(block, caller);
    return block;
}

extern "C" void *calloc(size_t count, size_t bytes) noexcept {
    const void *caller = __builtin_return_address(0);
    if (injects_failure(allocator::calloc, count * bytes, caller))
        return nullptr;
    void *block = __libc_calloc(count, bytes);
    track(block, caller);
    return block;
}

extern "C" void free(void *block) noexcept {
    untrack(block);
    __libc_free(block);
}

namespace {

using namespace boundary;

// The span of the loaded object's segments that holds `symbol`.
int find_segments(dl_phdr_info *info, size_t, void *data) {
    const auto symbol = *static_cast<uintptr_t *>(data);
    uintptr_t begin = UINTPTR_MAX;
    uintptr_t end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        begin = std::min<uintptr_t>(begin, info->dlpi_addr + ph.p_vaddr);
        end = std::max<uintptr_t>(end, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
    }
    if (symbol < begin || symbol >= end)
        return 0;
    module_begin = begin;
    module_end = end;
    return 1;
}

class AllocationFailure : public testing::Test {
  protected:
    void SetUp() override {
        auto symbol = reinterpret_cast<uintptr_t>(m.symbol("_icv_open"));
        ASSERT_EQ(dl_iterate_phdr(find_segments, &symbol), 1);
    }
    void TearDown() override {
        armed = {allocator::none, 0};
        module_begin = module_end = 0;
    }

    // The module that finds a stand-in transliteration library.
    icv_test::module m{MODULE_TRANSLIT_PRESENT};
};

TEST_F(AllocationFailure, TrackingSeesTheTwoBlocksOfAnOpenHandle) {
    void *cd = m.open(nullptr);
    ASSERT_NE(cd, INVALID_HANDLE);
    EXPECT_EQ(live_module_blocks(), 2u) << "the record and the byte-order record";
    m.close(cd);
    EXPECT_EQ(live_module_blocks(), 0u);
}

enum class entry_point { open, open_attr, iconvstr };

// Opens through `entry` while an allocation is armed to fail; true when the
// entry point reported the failure as it must.
bool reports_enomem(const icv_test::module &m, entry_point entry) {
    errno = 0;
    if (entry == entry_point::iconvstr) {
        char in[] = "AB";
        std::string out(8, UNWRITTEN);
        size_t in_left = 2;
        size_t out_left = out.size();
        size_t r = m.iconvstr(in, &in_left, out.data(), &out_left, 0);
        EXPECT_EQ(in_left, 2u);
        EXPECT_EQ(out_left, 8u);
        EXPECT_EQ(out, std::string(8, UNWRITTEN));
        return r == FAILED && errno == ENOMEM;
    }
    void *cd = entry == entry_point::open
                   ? m.open(nullptr)
                   : m.open_attr(static_cast<int>(FLAG_NON_ID_TRANSLIT), nullptr);
    const int e = errno;
    if (cd != INVALID_HANDLE) {
        m.close(cd);
        return false;
    }
    return e == ENOMEM;
}

struct failure_case {
    const char *name;
    armed_failure allocation;
    std::vector<entry_point> entry_points; // those that allocate the block
    int library_loads;                     // loads (and unloads) of the transliteration library
};

// The UCS-4 byte-order record is one 32-bit word.
constexpr size_t BYTE_ORDER_RECORD_BYTES = 4;

const failure_case failure_cases[] = {
    {"handle record",
     {allocator::calloc, sizeof(generic_iconv_state)},
     {entry_point::open, entry_point::open_attr},
     0},
    {"byte-order record",
     {allocator::malloc, BYTE_ORDER_RECORD_BYTES},
     {entry_point::open, entry_point::open_attr},
     1},
    {"byte-order record of a string call",
     {allocator::malloc, BYTE_ORDER_RECORD_BYTES},
     {entry_point::iconvstr},
     0},
};

TEST_F(AllocationFailure, OpenFailsWithEnomemAndReleasesAndUnloadsEverything) {
    for (const failure_case &c : failure_cases) {
        for (entry_point entry : c.entry_points) {
            SCOPED_TRACE(std::string(c.name) + ", entry point " +
                         std::to_string(static_cast<int>(entry)));
            const int loads = translit_standin_loads;
            const int unloads = translit_standin_unloads;
            armed = c.allocation;
            EXPECT_TRUE(reports_enomem(m, entry));
            EXPECT_EQ(armed.function, allocator::none) << "the armed allocation never happened";
            EXPECT_EQ(translit_standin_loads, loads + c.library_loads);
            EXPECT_EQ(translit_standin_unloads, unloads + c.library_loads);
            EXPECT_FALSE(icv_test::is_loaded(STANDIN_WITH_FUNCTION));
            EXPECT_EQ(live_module_blocks(), 0u);
            armed = {allocator::none, 0};
        }
    }
}

} // namespace
