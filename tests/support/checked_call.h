// Single conversion and flush calls through a module's _icv_iconv (or
// anything of its shape, such as the framework's icv_conv), each checked
// against what every call must keep: the pointers move exactly as the counts
// change, nothing is written outside the room, the input is not touched, and
// the result and errno tell truthfully why the call stopped. What a module
// and a handle's flags promise beyond that is given as call_rules.
//
// A broken rule throws `violation`: the fuzz targets turn it into a crash,
// the tests into a failure.
#ifndef TESTS_SUPPORT_CHECKED_CALL_H
#define TESTS_SUPPORT_CHECKED_CALL_H

#include "tests/support/module_loader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace icv_test {

struct violation : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws `violation` with `what` when `holds` is false.
void require(bool holds, const std::string &what);

// Readable form of bytes for messages: "41 A4 00".
std::string hex_bytes(std::string_view bytes);

// Enough room for any conversion of `input_bytes` bytes: the longest
// replacement spells each input byte as six characters of four bytes.
size_t ample_room(size_t input_bytes);

// A handle of a module, opened with flags (or with _icv_open) and closed
// when it goes out of scope.
class handle {
  public:
    handle(const module &m, uint32_t flags)
        : handle(m, opened{m.open_attr(static_cast<int>(flags), nullptr)}) {}
    explicit handle(const module &m) : handle(m, opened{m.open(nullptr)}) {}
    ~handle() { m_.close(cd_); }
    handle(const handle &) = delete;
    handle &operator=(const handle &) = delete;

    void *get() const { return cd_; }

  private:
    struct opened {
        void *cd;
    };
    handle(const module &m, opened o) : m_(m), cd_(o.cd) {
        require(cd_ != INVALID_HANDLE && cd_ != nullptr, "a handle could not be opened");
    }
    const module &m_;
    void *cd_;
};

// What a module and a handle's flags promise about each call; a zero or
// false field promises nothing.
struct call_rules {
    // Every conversion call writes whole units of this many bytes (unless
    // it restores hex, which writes single raw bytes), and so does every flush.
    size_t output_unit_bytes = 0;
    // E2BIG leaves less room than this: the most output one step writes.
    size_t largest_unit_bytes = 0;
    // EINVAL leaves exactly one byte, a lead byte by this test.
    bool (*is_lead)(unsigned byte) = nullptr;
    // EILSEQ stops at bytes that a fresh handle without flags refuses at
    // once; this many of them are offered to it. Checked for module calls.
    size_t longest_character_bytes = 0;
    // Illegal input never stops a call.
    bool illegal_policy = false;
    // EILSEQ may end a call that went on past input it skipped, all its
    // input consumed or not (the C library's iconv(3) under //IGNORE).
    bool eilseq_after_skipping = false;
    // A successful call leaves errno as it was, as the C library's iconv(3)
    // does; otherwise it sets it to 0.
    bool success_keeps_errno = false;
    // A successful call may return a count of input bytes converted
    // non-identically; otherwise it returns 0.
    bool counts_non_identical = true;
    // Hex restoration holds incs between calls and writes raw bytes.
    bool restores_hex = false;
    // The handle serves a one-shot string conversion: a NUL may end a
    // successful call.
    bool string_mode = false;
};

// What every module keeps, whatever its encodings and flags.
call_rules any_module_rules(uint32_t conv_flags = 0);
// What the BIG5-HKSCS:2004 to UCS-4LE module keeps under `conv_flags`.
call_rules big5hk_ucs4le_rules(uint32_t conv_flags);
// What the modules between BIG5-HKSCS:2004 and UTF-8, and from UCS-4LE into
// BIG5-HKSCS:2004, keep under `conv_flags`.
call_rules big5hk_utf8_rules(uint32_t conv_flags);
call_rules utf8_big5hk_rules(uint32_t conv_flags);
call_rules ucs4le_big5hk_rules(uint32_t conv_flags);
// What the modules from BIG5-HKSCS:2004 into UTF-16LE and UTF-16BE, UTF-16
// (a byte-order mark first), UTF-32BE and UTF-32 keep under `conv_flags`.
// Those from the forms that name their byte order into BIG5-HKSCS:2004 keep
// what UCS-4LE's does; those from UTF-16 and UTF-32 keep the same, except
// that the bytes where they stop may be illegal only in the byte order that
// a mark earlier in the input gave.
call_rules big5hk_utf16_rules(uint32_t conv_flags);
call_rules big5hk_utf16_marked_rules(uint32_t conv_flags);
call_rules big5hk_utf32_rules(uint32_t conv_flags);
call_rules big5hk_utf32_marked_rules(uint32_t conv_flags);
call_rules marked_unicode_big5hk_rules(uint32_t conv_flags);

// What a module keeps under a handle's flags.
using rules_for_flags = call_rules (*)(uint32_t conv_flags);

// What the module of a pair (source and target as the module's file names
// them) keeps: the rules above for the pairs they are written for, and what
// every module keeps for any other.
rules_for_flags rules_for_pair(std::string_view from, std::string_view to);

// What one call did.
struct call_result {
    size_t result;
    int error; // errno after the call
    size_t consumed;
    std::string output; // the bytes the call reports as written
    size_t room_left;
    bool untouched_beyond_output = true; // the rest of the room was not written
};

using iconv_entry = size_t (*)(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                               size_t *outbytesleft);

// One conversion call on `window` with `room_bytes` of output, checked.
call_result convert(const module &m, void *cd, std::string_view window, size_t room_bytes,
                    const call_rules &rules = any_module_rules());
// The same through another entry point; the bytes where it stops with
// EILSEQ are not offered to a fresh handle.
call_result convert(iconv_entry iconv, void *cd, std::string_view window, size_t room_bytes,
                    const call_rules &rules = any_module_rules());

// The ways a call says it carries no input, and whether it gives room.
enum class flush_form {
    null_inbuf_with_room,   // inbuf null, output room given
    null_input_with_room,   // *inbuf null, output room given
    null_outbuf,            // inbuf and outbuf null
    null_outbuf_with_count, // outbuf null, an output count given
    null_output_pointer,    // *outbuf null
};

// One flush, checked: it succeeds leaving errno as it was, or fails with
// E2BIG having written nothing; it touches no argument it was not meant to.
// The forms without an output buffer ignore `room_bytes`.
call_result flush(const module &m, void *cd, flush_form form, size_t room_bytes,
                  const call_rules &rules = any_module_rules());
call_result flush(iconv_entry iconv, void *cd, flush_form form, size_t room_bytes,
                  const call_rules &rules = any_module_rules());
// A flush with a null inbuf and `room_bytes` of output.
call_result flush(const module &m, void *cd, size_t room_bytes,
                  const call_rules &rules = any_module_rules());

// What one _icv_iconvstr call did.
struct string_result {
    size_t result;
    int error; // errno after the call
    size_t in_left;
    std::string output;
    size_t room_left;
    bool untouched_beyond_output = true;
};

// One _icv_iconvstr call of `text` with `room_bytes` of output, checked as
// a conversion call is, with the errors that string mode reports.
string_result convert_string(const module &m, std::string_view text, uint32_t flags,
                             size_t room_bytes);

} // namespace icv_test

#endif
