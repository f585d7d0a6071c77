// The executable defines malloc, calloc, realloc and free and exports them,
// so that the modules it loads, the C library's converters and ICU all call
// these: each counts and forwards to the C library's own allocator. An
// address sanitizer replaces the same functions, so its builds leave them
// alone.
#include "bench/alloc_count.h"

#include <atomic>
#include <cstddef>

#ifdef BENCH_COUNT_ALLOCATIONS

namespace {

std::atomic<uint64_t> allocation_calls{0};

void count_allocation() {
    allocation_calls.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

extern "C" {
void *__libc_malloc(size_t size) noexcept;
void *__libc_calloc(size_t count, size_t size) noexcept;
void *__libc_realloc(void *block, size_t size) noexcept;
void __libc_free(void *block) noexcept;

void *malloc(size_t size) noexcept {
    count_allocation();
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size) noexcept {
    count_allocation();
    return __libc_calloc(count, size);
}

void *realloc(void *block, size_t size) noexcept {
    count_allocation();
    return __libc_realloc(block, size);
}

void free(void *block) noexcept {
    __libc_free(block);
}
}

namespace bench {

bool allocations_counted() {
    return true;
}

uint64_t allocations_so_far() {
    return allocation_calls.load(std::memory_order_relaxed);
}

} // namespace bench

#else

namespace bench {

bool allocations_counted() {
    return false;
}

uint64_t allocations_so_far() {
    return 0;
}

} // namespace bench

#endif
