#include "bench/document_text.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace bench {

namespace {

constexpr size_t SHORTEST_LINE = 40;
constexpr size_t LONGEST_LINE = 80;
constexpr size_t SHORTEST_RUN = 2;
constexpr size_t LONGEST_RUN = 40;
constexpr size_t VOCABULARY_WORDS = 400;
constexpr unsigned PER_MILLE = 1000;
constexpr uint32_t FIRST_OF_PLANE_2 = 0x20000;
constexpr uint32_t IDEOGRAPHIC_SPACE = 0x3000;
// Rank r (from 0) weighs (r + 1 + 4)^-1.1: over the common codes the first
// character makes about 4 % of the Chinese text, the first hundred half, the
// first three hundred some 63 %, the first thousand three quarters, near
// what counts of Chinese text find at the head, with a longer tail.
constexpr double ZIPF_EXPONENT = 1.1;
constexpr double ZIPF_OFFSET = 4;

character ascii(char c) {
    const auto b = static_cast<unsigned char>(c);
    return {b, b};
}

// The agreed codes of one kind in the order of their ranks: those `first`
// accepts, shuffled, ahead of the others, shuffled.
std::vector<character> ranked(const std::vector<character> &codes, random_stream &rng,
                              bool (*first)(character)) {
    std::vector<character> ahead;
    std::vector<character> behind;
    for (character c : codes)
        (first(c) ? ahead : behind).push_back(c);
    rng.shuffle(ahead);
    rng.shuffle(behind);
    ahead.insert(ahead.end(), behind.begin(), behind.end());
    return ahead;
}

bool is_first_level(character c) {
    return c.big5 <= 0xC67E;
}

bool is_in_bmp(character c) {
    return c.code_point < FIRST_OF_PLANE_2;
}

// Words of two to ten letters, most of three to seven, one in eight
// capitalised.
std::vector<std::string> make_vocabulary(random_stream &rng) {
    std::vector<std::string> words;
    for (size_t i = 0; i < VOCABULARY_WORDS; ++i) {
        const size_t length = 2 + rng.below(5) + rng.below(5);
        std::string word;
        for (size_t k = 0; k < length; ++k)
            word += static_cast<char>('a' + rng.below(26));
        if (rng.below(8) == 0)
            word[0] = static_cast<char>(word[0] - 'a' + 'A');
        words.push_back(word);
    }
    return words;
}

const character *find_code_point(const std::vector<character> &codes, uint32_t code_point) {
    const auto found = std::find_if(codes.begin(), codes.end(), [code_point](character c) {
        return c.code_point == code_point;
    });
    return found == codes.end() ? nullptr : &*found;
}

std::string digits(random_stream &rng, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += static_cast<char>('0' + rng.below(10));
    return text;
}

// The shares of the first MiB of a document, only to reserve room for its
// texts: plane-2 characters count as HKSCS, for their four bytes of UTF-8,
// the other two-byte characters as common, and each share is rounded up.
corpus_mix sampled_mix(const document_shape &shape, const code_survey &codes, uint64_t seed) {
    constexpr size_t SAMPLE_BIG5_BYTES = 1 << 20;
    document_text sample(shape, codes, seed);
    size_t counts[3] = {};
    size_t characters = 0;
    for (size_t bytes = 0; bytes < SAMPLE_BIG5_BYTES; ++characters) {
        const character c = sample.next();
        const size_t kind = c.big5 < 0x80 ? 0 : c.code_point < 0x10000 ? 1 : 2;
        ++counts[kind];
        bytes += kind == 0 ? 1 : 2;
    }
    auto share = [characters](size_t count) {
        return static_cast<unsigned>(count * PER_MILLE / characters + 1);
    };
    return {.ascii = share(counts[0]),
            .common = share(counts[1]),
            .hkscs = share(counts[2]),
            .illegal = 0};
}

} // namespace

zipf_ranks::zipf_ranks(size_t ranks) {
    double total = 0;
    for (size_t r = 0; r < ranks; ++r) {
        total += std::pow(static_cast<double>(r + 1 + ZIPF_OFFSET), -ZIPF_EXPONENT);
        cumulative_.push_back(total);
    }
}

size_t zipf_ranks::draw(random_stream &rng) const {
    const double at = rng.unit() * cumulative_.back();
    const auto found = std::upper_bound(cumulative_.begin(), cumulative_.end(), at);
    return std::min(static_cast<size_t>(found - cumulative_.begin()), cumulative_.size() - 1);
}

document_text::document_text(const document_shape &shape, const code_survey &codes, uint64_t seed)
    : shape_(shape), rng_(seed), common_(ranked(codes.common, rng_, is_first_level)),
      hkscs_(ranked(codes.hkscs, rng_, is_in_bmp)), common_ranks_(common_.size()),
      hkscs_ranks_(hkscs_.size()), vocabulary_(make_vocabulary(rng_)),
      word_ranks_(vocabulary_.size()) {
    if (common_.empty() || (shape.hkscs_per_mille != 0 && hkscs_.empty()))
        throw std::runtime_error("no agreed codes to write a document from");
    // Commas and full stops most, then the enumeration comma, the colon and
    // semicolon, question and exclamation marks and corner brackets.
    static constexpr std::pair<uint32_t, unsigned> WEIGHTED[] = {
        {0xFF0C, 40}, {0x3002, 25}, {0x3001, 10}, {0xFF1A, 5}, {0xFF1B, 4},
        {0xFF1F, 4},  {0xFF01, 3},  {0x300C, 4},  {0x300D, 4}};
    for (const auto &[code_point, weight] : WEIGHTED) {
        if (const character *c = find_code_point(codes.symbols, code_point)) {
            punctuation_.push_back({*c, weight});
            punctuation_weight_ += weight;
        }
    }
    const character *space = find_code_point(codes.symbols, IDEOGRAPHIC_SPACE);
    if (punctuation_.empty() || (shape.indented_paragraphs && space == nullptr))
        throw std::runtime_error("no agreed full-width punctuation to write a document with");
    if (space != nullptr)
        ideographic_space_ = *space;
    line_length_ = SHORTEST_LINE + rng_.below(LONGEST_LINE - SHORTEST_LINE + 1);
}

character document_text::next() {
    while (next_pending_ == pending_.size()) {
        pending_.clear();
        next_pending_ = 0;
        add_segment();
    }
    return pending_[next_pending_++];
}

void document_text::add_segment() {
    const unsigned total = shape_.chinese_runs + shape_.words + shape_.numbers + shape_.markup;
    const unsigned draw = static_cast<unsigned>(rng_.below(total));
    if (draw < shape_.chinese_runs)
        add_chinese_run();
    else if (draw < shape_.chinese_runs + shape_.words)
        add_words();
    else if (draw < shape_.chinese_runs + shape_.words + shape_.numbers)
        add_number();
    else
        add_markup();
}

// A token that would take the line past its length starts the next line;
// a line still shorter than the shortest may run on to the longest.
void document_text::add_token(const token &t) {
    const size_t room = line_characters_ < SHORTEST_LINE ? LONGEST_LINE : line_length_;
    if (line_characters_ != 0 && line_characters_ + t.size() > room)
        end_line();
    pending_.insert(pending_.end(), t.begin(), t.end());
    line_characters_ += t.size();
}

void document_text::end_line() {
    pending_.push_back(ascii('\n'));
    line_characters_ = 0;
    line_length_ = SHORTEST_LINE + rng_.below(LONGEST_LINE - SHORTEST_LINE + 1);
    if (!shape_.indented_paragraphs || rng_.below(6) != 0)
        return;
    pending_.push_back(ascii('\n'));
    pending_.insert(pending_.end(), 2, ideographic_space_);
    line_characters_ = 2;
}

character document_text::chinese_character() {
    if (rng_.below(PER_MILLE) < shape_.hkscs_per_mille)
        return hkscs_[hkscs_ranks_.draw(rng_)];
    return common_[common_ranks_.draw(rng_)];
}

// Of two to forty characters, each a token of its own so that a line may
// break anywhere in the run; four in five end in punctuation.
void document_text::add_chinese_run() {
    const size_t carry_on = shape_.mean_run - SHORTEST_RUN + 1;
    size_t length = SHORTEST_RUN;
    while (length < LONGEST_RUN && rng_.below(carry_on) != 0)
        ++length;
    for (size_t i = 0; i < length; ++i)
        add_token({chinese_character()});
    if (rng_.below(5) == 0)
        return;
    unsigned weight = static_cast<unsigned>(rng_.below(punctuation_weight_));
    for (const auto &[mark, w] : punctuation_) {
        if (weight < w) {
            add_token({mark});
            return;
        }
        weight -= w;
    }
}

// One or two words, set off from Chinese by spaces half of the time.
void document_text::add_words() {
    const bool spaced = rng_.below(2) == 0;
    const size_t count = 1 + rng_.below(2);
    for (size_t i = 0; i < count; ++i) {
        const std::string &word = vocabulary_[word_ranks_.draw(rng_)];
        add_token(ascii_token((i != 0 || spaced ? " " : "") + word));
    }
    if (spaced)
        add_token({ascii(' ')});
}

void document_text::add_number() {
    switch (rng_.below(4)) {
    case 0:
        add_token(ascii_token(digits(rng_, 1 + rng_.below(4))));
        return;
    case 1: {
        const std::string whole = digits(rng_, 1 + rng_.below(2));
        add_token(ascii_token(whole + "." + digits(rng_, 1)));
        return;
    }
    case 2:
        add_token(ascii_token(digits(rng_, 1 + rng_.below(2)) + "%"));
        return;
    default: {
        const std::string hours = digits(rng_, 2);
        add_token(ascii_token(hours + ":" + digits(rng_, 2)));
    }
    }
}

void document_text::add_markup() {
    static const char *const TAGS[] = {"<p>",  "</p>",  "<br>", "<b>",    "</b>",
                                       "<li>", "</li>", "</a>", "</span>"};
    switch (rng_.below(4)) {
    case 0:
        add_token(ascii_token("<a href=\"/n/" + digits(rng_, 5) + ".html\">"));
        return;
    case 1:
        add_token(ascii_token("<span class=\"" + vocabulary_[word_ranks_.draw(rng_)] + "\">"));
        return;
    default:
        add_token(ascii_token(rng_.pick(TAGS)));
    }
}

document_text::token document_text::ascii_token(const std::string &text) const {
    token t;
    for (char c : text)
        t.push_back(ascii(c));
    return t;
}

corpus generate_document_corpus(const std::string &name, const document_shape &shape,
                                size_t big5_bytes, const code_survey &codes, uint64_t seed,
                                const std::vector<direction> &directions) {
    document_text text(shape, codes, seed);
    return generate_clean_corpus(
        name, sampled_mix(shape, codes, seed), big5_bytes, [&text] { return text.next(); },
        directions);
}

} // namespace bench
