// Deterministic BIG5-HKSCS test texts and the UCS-4LE output each must
// convert to, written by the generator from the code points it drew.
#ifndef BENCH_CORPUS_H
#define BENCH_CORPUS_H

#include "bench/code_survey.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bench {

// What a converter does with illegal input, and so which output it must give.
enum class illegal_policy { stop, drop, substitute, hex };

// Shares of the characters, in parts per thousand; they add up to 1000.
struct corpus_mix {
    unsigned ascii;
    unsigned common;
    unsigned hkscs;
    unsigned illegal; // illegal sequences and unmapped codes, each one unit
};

struct corpus {
    std::string name;
    std::vector<unsigned char> input;
    size_t characters = 0; // characters and illegal units
    // The output for each policy that the corpus is converted with; a clean
    // corpus has only the one for stop, which every policy gives.
    std::map<illegal_policy, std::vector<unsigned char>> expected;

    bool dirty() const { return !expected.contains(illegal_policy::stop); }
};

corpus generate_corpus(const std::string &name, corpus_mix mix, size_t input_bytes,
                       const code_survey &codes, uint64_t seed);

// The longest prefix of a clean corpus that ends on a character boundary
// and is at most max_bytes long.
struct corpus_prefix {
    size_t input_bytes;
    size_t characters;
};
corpus_prefix whole_character_prefix(const corpus &c, size_t max_bytes);

} // namespace bench

#endif
