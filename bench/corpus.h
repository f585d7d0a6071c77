// Deterministic test texts, the same characters written in BIG5-HKSCS,
// UCS-4LE and UTF-8, and the output each conversion of them must give,
// written by the generator from the characters it drew.
#ifndef BENCH_CORPUS_H
#define BENCH_CORPUS_H

#include "bench/code_survey.h"
#include "bench/text_encoding.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// What a converter does with illegal input, and so which output it must give.
enum class illegal_policy { stop, drop, substitute, hex };

// Shares of the characters, in parts per thousand; they add up to 1000.
struct corpus_mix {
    unsigned ascii;
    unsigned common;
    unsigned hkscs;
    unsigned illegal; // places of an illegal sequence of the source encoding
};

struct direction {
    text_encoding from;
    text_encoding to;
    auto operator<=>(const direction &) const = default;
};

struct source_text {
    std::vector<unsigned char> bytes;
    size_t units = 0; // characters and illegal sequences
};

// A clean corpus is one text in every encoding, each the expected output of
// a conversion from another. A dirty one holds an illegal sequence of the
// source's own encoding at each illegal place, so each source encoding has
// its text, and each conversion its expected output per policy.
struct corpus {
    std::string name;
    bool dirty = false;
    std::map<text_encoding, source_text> texts;
    std::map<std::pair<direction, illegal_policy>, std::vector<unsigned char>> dirty_outputs;

    const source_text &input(text_encoding from) const { return texts.at(from); }
    // A clean corpus gives the same output under every policy.
    std::span<const unsigned char> expected(direction d, illegal_policy policy) const;
    // Stop for a clean corpus; drop, substitute and hex for a dirty one.
    std::vector<illegal_policy> policies() const;
};

// Draws characters until the BIG5-HKSCS text holds big5_bytes, and writes
// what the directions need.
corpus generate_corpus(const std::string &name, corpus_mix mix, size_t big5_bytes,
                       const code_survey &codes, uint64_t seed,
                       const std::vector<direction> &directions);

// A clean corpus of the characters that `next` gives one after another,
// room reserved for its texts as for the shares of room_for.
corpus generate_clean_corpus(const std::string &name, corpus_mix room_for, size_t big5_bytes,
                             const std::function<character()> &next,
                             const std::vector<direction> &directions);

} // namespace bench

#endif
