// Text shaped like a document rather than drawn a character at a time:
// lines of 40 to 80 characters; runs of Chinese of a few to a few dozen
// characters, most ending in full-width punctuation; ASCII in words, numbers
// and markup between them. The Chinese characters follow a Zipf-like law
// over the agreed common codes, ranked in a fixed shuffled order with the
// first level (A440-C67E, the frequent characters) ahead of the second, so
// that a few hundred of them make up most of the text; a share of them come
// from the agreed HKSCS codes, whose characters of the BMP are ranked ahead
// of those of plane 2.
#ifndef BENCH_DOCUMENT_TEXT_H
#define BENCH_DOCUMENT_TEXT_H

#include "bench/code_survey.h"
#include "bench/corpus.h"
#include "bench/random_stream.h"
#include "bench/text_encoding.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// What a document holds: the kinds of its segments, per thousand, and the
// make-up of its Chinese runs.
struct document_shape {
    unsigned chinese_runs;
    unsigned words;           // one or two ASCII words
    unsigned numbers;         // 2024, 3.5, 45%, 12:30
    unsigned markup;          // tags such as <p> and <a href="/n/12345.html">
    unsigned mean_run;        // Chinese characters per run, on average
    unsigned hkscs_per_mille; // of the Chinese characters
    // Paragraphs that start with two ideographic spaces after an empty line.
    bool indented_paragraphs;
};

// Ranks drawn by a law of Zipf's shape, the weight of a rank falling as a
// power of it.
class zipf_ranks {
  public:
    explicit zipf_ranks(size_t ranks);
    size_t draw(random_stream &rng) const;

  private:
    std::vector<double> cumulative_;
};

// The characters of one document, one at a time.
class document_text {
  public:
    document_text(const document_shape &shape, const code_survey &codes, uint64_t seed);
    character next();

  private:
    using token = std::vector<character>;

    void add_segment();
    void add_token(const token &t);
    void end_line();
    character chinese_character();
    void add_chinese_run();
    void add_words();
    void add_number();
    void add_markup();
    token ascii_token(const std::string &text) const;

    document_shape shape_;
    random_stream rng_;
    std::vector<character> common_;
    std::vector<character> hkscs_;
    zipf_ranks common_ranks_;
    zipf_ranks hkscs_ranks_;
    std::vector<std::string> vocabulary_;
    zipf_ranks word_ranks_;
    // Full-width punctuation after a run, each with its weight.
    std::vector<std::pair<character, unsigned>> punctuation_;
    unsigned punctuation_weight_ = 0;
    character ideographic_space_{};
    std::vector<character> pending_;
    size_t next_pending_ = 0;
    size_t line_characters_ = 0;
    size_t line_length_ = 0;
};

// A clean corpus of one document's text, its BIG5-HKSCS text big5_bytes
// long.
corpus generate_document_corpus(const std::string &name, const document_shape &shape,
                                size_t big5_bytes, const code_survey &codes, uint64_t seed,
                                const std::vector<direction> &directions);

} // namespace bench

#endif
