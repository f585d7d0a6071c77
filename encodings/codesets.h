// What the code around the converters knows of each codeset, in one row
// per codeset: the names it goes by, the size of its units, what it does
// with a byte-order mark, how it writes U+FFFD, and where its input may be
// cut into pieces that convert alone as they would in the whole.
//
// The framework matches names by these rows, icvconv counts, slices and cuts
// by them, the adapter for the system iconv sizes its steps by them, and
// the framework's icv_codeset_info hands them to other programs. A row for
// a codeset that no module serves yet is harmless: nothing opens a
// conversion without its module.
#ifndef ENCODINGS_CODESETS_H
#define ENCODINGS_CODESETS_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// What the reader of a codeset makes of a byte-order mark (U+FEFF as the
// codeset writes it).
enum class mark_reading {
    none,             // U+FEFF is a character wherever it stands
    skipped_at_start, // at the start of the input it stands for no character
    skipped_anywhere, // it stands for no character wherever it stands
    // At the start it stands for no character and sets the byte order of
    // the rest; without one the input is read in the row's default order.
    sets_order_at_start,
};

// Where the codeset's input may be cut so that both sides read as they do
// in the whole: at a multiple of the unit from the start, and then
enum class cut_rule {
    none,                    // nowhere
    after_lone_byte,         // after a byte that lone_byte says is always a whole character
    any_unit,                // anywhere
    unit_outside_surrogates, // not between a high and a low surrogate
};

struct codeset_row {
    // The canonical name, as module file names give it, then the aliases,
    // then nullptr.
    const char *const *names;
    size_t unit_bytes; // every character is a whole number of units
    size_t max_character_bytes;
    bool unicode;    // a form of Unicode: every character has its form here
    bool big_endian; // the order of a unit's bytes, by default, when it has several
    mark_reading mark_read;
    bool mark_written;            // a mark is written at the start of the output
    std::string_view mark;        // U+FEFF in the default order
    std::string_view replacement; // U+FFFD, after any mark; empty when it has none
    // For sets_order_at_start and mark_written: the codesets that read on,
    // and write on, as this one does past its start, having read a mark of
    // either order or written its own; nullptr where there is none.
    const char *read_on_as_little;
    const char *read_on_as_big;
    const char *written_on_as;
    cut_rule cut;
    // For after_lone_byte: the byte is a character of its own, can only
    // start a character, and nothing read before it continues across it.
    bool (*lone_byte)(unsigned char byte);
    // Converting a Unicode form into this codeset, a letter is held until
    // the next character says whether a combining mark follows that it
    // composes with; every letter it composes is outside ASCII.
    bool composes_marks;

    const char *name() const { return names[0]; }
};

// Every row, in order of the canonical names.
std::span<const codeset_row> codeset_rows();

// The row of a canonical name or alias, matched without regard to case;
// nullptr for a name no row knows.
const codeset_row *codeset_named(std::string_view name);

// Whether the unit (unit_bytes at p) is an ASCII character of the form,
// read in its default order.
bool is_ascii_unit(const codeset_row &row, const unsigned char *p);

// Whether a cut may fall right after the unit at unit_before, by the row's
// cut rule alone.
bool may_cut_after(const codeset_row &row, const unsigned char *unit_before);

// The codeset that reads on as the row's reader does past the start of an
// input that begins with the n bytes at start: for a mark that sets the byte
// order, the row's read_on_as_little or read_on_as_big by the mark found
// (the default order without one), which may be nullptr; otherwise the
// row's own name.
const char *read_on_as(const codeset_row &row, const unsigned char *start, size_t n);

// The code point of one well-formed character of a Unicode form, n bytes at
// p, read in its default order.
uint32_t code_point_of(const codeset_row &row, const unsigned char *p, size_t n);

#endif
