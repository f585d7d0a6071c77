// //TRANSLIT from the current locale's table, for a converter whose source
// is a Unicode codeset (UTF-8 or UCS-4LE), as the system iconv's adapter
// transliterates: a character that the target lacks, that the module's
// transliteration library does not spell otherwise and that the locale's
// table has replacements for, is converted as the first of them that the
// target represents whole. Every other character goes to the module as it
// is, which applies its own policy ("?" where nothing else has one).
//
// The module sees the caller's input up to such a character, then the
// replacement in the source's own form, so that the module converts both;
// a second handle of the same module, reset before each use, tells which
// characters and replacements the target represents and how much output a
// replacement takes. The input pointer moves past the character only once
// its whole replacement is written.
#ifndef FRAMEWORK_LOCALE_TRANSLITERATION_H
#define FRAMEWORK_LOCALE_TRANSLITERATION_H

#include "locale_translit/locale_translit.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The entry points of a loaded module that the transliteration calls.
struct module_calls {
    void *(*open_attr)(int, void *);
    int (*iconvctl)(void *, int, void *);
    void (*close)(void *);
    size_t (*iconv)(void *, char **, size_t *, char **, size_t *);
};

struct unicode_source;

class locale_transliteration {
  public:
    locale_transliteration(const module_calls &calls, const unicode_source &source);
    ~locale_transliteration();
    locale_transliteration(const locale_transliteration &) = delete;
    locale_transliteration &operator=(const locale_transliteration &) = delete;

    // The converter for canonical source names that are Unicode codesets;
    // nullptr for any other source.
    static locale_transliteration *for_source(const module_calls &calls,
                                              std::string_view canonical_source);

    // Whether the handle's flags make //TRANSLIT the policy for characters
    // the target lacks (no drop or hex policy comes first).
    bool applies(void *cd) const;

    // As the module's iconv, with the locale's replacements. When it fails,
    // *counted_before holds what it converted non-identically before the
    // module's call that failed.
    size_t convert(void *cd, char **in, size_t *in_left, char **out, size_t *out_left,
                   size_t *counted_before);

    // A flush or reset of the handle: nothing of a replacement is pending.
    void forget_pending() { pending_.clear(); }

  private:
    struct probe_result {
        size_t non_identical; // the module's count
        std::string output;
    };
    probe_result probe(const std::vector<uint32_t> &chars, uint32_t flags);
    bool replacement_for(uint32_t c, std::vector<uint32_t> *chosen, size_t *output_bytes);
    bool locale_replacement(uint32_t c, std::vector<uint32_t> *chosen);
    static bool represented(const uint32_t *chars, size_t n, void *self);
    void take_current_table();
    size_t write_replacement(void *cd, const std::vector<uint32_t> &replacement,
                             size_t output_bytes, std::string_view character, char **out,
                             size_t *out_left);

    module_calls calls_;
    const unicode_source &source_;
    void *probe_cd_ = nullptr;
    // The locale's table as the last call found it, and the characters of
    // the first plane worth asking about: those it has entries for, less
    // those the target was found to represent. Most characters then cost
    // one bit test.
    locale_translit::table table_;
    std::vector<uint64_t> ask_;
    // A replacement cut short by a full output: the character's bytes and
    // how many of its replacement's characters were written.
    std::string pending_;
    size_t pending_done_ = 0;
};

#endif
