// The plain loops that bound what a converter into UCS-4LE can reach on
// this machine: each converts (or copies) the whole input and returns the
// output bytes it wrote.
#ifndef BENCH_CEILING_H
#define BENCH_CEILING_H

#include "bench/converters.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// Every byte widened to four, with no check: the bound for ASCII text.
size_t widen_ascii(input_bytes in, output_area out);

// The same with AVX2, eight bytes at a time, where the processor has it.
bool widens_with_avx2();
size_t widen_ascii_avx2(input_bytes in, output_area out);

// A validating decoder: ASCII bytes widened, two-byte codes looked up in a
// dense table of 65536 code points (0: no character). Stops at the first
// byte it cannot convert.
size_t decode_with_dense_table(const std::vector<uint32_t> &table, input_bytes in, output_area out);

} // namespace bench

#endif
