// Counts the process's heap calls, so that a measurement can show how many
// happen while a converter runs.
#ifndef BENCH_ALLOC_COUNT_H
#define BENCH_ALLOC_COUNT_H

#include <cstdint>

namespace bench {

// False in builds whose sanitizer owns malloc; the counts are then always 0.
bool allocations_counted();

// malloc, calloc and realloc calls (successful or not) since the start.
uint64_t allocations_so_far();

} // namespace bench

#endif
