// A large str or bytes object is written once from end to end, into memory
// that nothing has touched yet: asking for huge pages for it takes most of
// its page faults away, which otherwise cost as much as converting its text.
#ifndef PYTHON_EXTENSION_HUGE_PAGES_H
#define PYTHON_EXTENSION_HUGE_PAGES_H

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>

inline void ask_for_huge_pages(void *data, size_t bytes) {
    constexpr uintptr_t HUGE_PAGE_BYTES = 2 * 1024 * 1024;
    if (bytes < 4 * HUGE_PAGE_BYTES)
        return;
    const auto start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (start + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    const uintptr_t last = (start + bytes) & ~(HUGE_PAGE_BYTES - 1);
    // Only a hint: where huge pages are not to be had, nothing changes.
    madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

#endif
