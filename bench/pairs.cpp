#include "bench/pairs.h"
#include "icv_pair_list.h"

namespace bench {

namespace {

// The module the build has for a direction; empty when it has none, so
// that the pair is known but cannot run.
std::string built_module(direction d) {
    const icv_built_pair *pair = icv_find_pair(module_name(d.from), module_name(d.to));
    return pair == nullptr ? "" : pair->module;
}

pair_definition pair_of(const char *key, direction d, double goal, const char *goal_corpus) {
    return {key, d, built_module(d), "", goal, goal_corpus}; // no baseline until one is set
}

} // namespace

std::string pair_definition::title() const {
    return std::string(display_name(d.from)) + " to " + display_name(d.to);
}

std::string pair_definition::module_file() const {
    return std::string(module_name(d.from)) + "%" + module_name(d.to) + ".so";
}

std::vector<pair_definition> known_pairs() {
    using enum text_encoding;
    return {
        pair_of("big5-ucs4", {big5hkscs, ucs4le}, 2.5, "doc-mixed"),
        pair_of("big5-utf8", {big5hkscs, utf8}, 2.0, "mixed"),
        pair_of("big5-utf16le", {big5hkscs, utf16le}, 2.5, "doc-mixed"),
        pair_of("utf8-big5", {utf8, big5hkscs}, 1.5, "mixed"),
        pair_of("ucs4-big5", {ucs4le, big5hkscs}, 1.5, "mixed"),
    };
}

} // namespace bench
