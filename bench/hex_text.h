// A corpus text with hex sequences ("IL--41") among its lines, as a text
// converted with the hex policy and back holds them, and what a conversion
// gives with and without hex restoration: the sequences as text, or the
// bytes they spell.
#ifndef BENCH_HEX_TEXT_H
#define BENCH_HEX_TEXT_H

#include "bench/corpus.h"

#include <cstddef>
#include <vector>

namespace bench {

struct hex_text {
    std::vector<unsigned char> input; // in the source encoding
    size_t characters = 0;
    std::vector<unsigned char> as_text;  // converted without restoration
    std::vector<unsigned char> restored; // converted with it
    size_t sequences = 0;
};

// The clean corpus's text in d.from with a hex sequence after every
// `lines`-th line end, each spelling the next byte value.
hex_text with_hex_sequences(const corpus &c, direction d, size_t lines);

} // namespace bench

#endif
