// Single conversion and flush calls through a loaded module, each checked
// against what every call must keep: the pointers move exactly as the counts
// change, nothing is written outside the room, the input is not touched,
// and the result and errno tell truthfully why the call stopped.
//
// A broken rule throws `violation`; the fuzz targets turn it into a crash,
// the regression tests into a failure.
#ifndef TESTS_FUZZ_CALL_CHECKS_H
#define TESTS_FUZZ_CALL_CHECKS_H

#include "tests/support/module_loader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace icv_fuzz {

struct violation : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws `violation` with `what` when `holds` is false.
void require(bool holds, const std::string &what);

// Readable form of bytes for messages: "41 A4 00".
std::string hex_bytes(std::string_view bytes);

// Output room that is the last bytes of a heap block, so that AddressSanitizer
// catches the first byte written past it; without AddressSanitizer, guard
// bytes after it are checked instead. Guard bytes before it catch writes
// below the output pointer.
class output_area {
  public:
    explicit output_area(size_t room_bytes);
    char *start() { return block_.get() + LEAD_GUARD; }
    size_t room() const { return room_; }
    std::string written(size_t n) const { return std::string(block_.get() + LEAD_GUARD, n); }
    bool guards_intact() const;

  private:
    static constexpr size_t LEAD_GUARD = 16;
    size_t room_;
    size_t trail_guard_;
    std::unique_ptr<char[]> block_;
};

// A copy of input bytes at the end of a heap block, so that a read past the
// input count is caught the same way.
class input_area {
  public:
    explicit input_area(std::string_view bytes);
    char *start() { return block_.get(); }
    bool unchanged() const;

  private:
    std::string original_;
    std::unique_ptr<char[]> block_;
};

// What the handle's flags promise about a conversion call's outcome.
struct call_rules {
    bool restores_hex;         // FLAG_ILLEGAL_FROM_HEX or FLAG_NON_ID_FROM_HEX
    bool illegal_policy;       // illegal input never stops the call
    size_t largest_unit_bytes; // the most output one step writes at once
};
call_rules rules_for_flags(uint32_t conv_flags);

struct call_outcome {
    size_t result;
    int error; // errno after the call
    size_t consumed;
    std::string output;
    size_t room_left;
};

// One _icv_iconv call on `window` with `room_bytes` of output, checked.
call_outcome checked_convert(const icv_test::module &m, void *cd, std::string_view window,
                             size_t room_bytes, const call_rules &rules);

// The ways a call says it carries no input, and whether it gives room.
enum class flush_form {
    null_inbuf_with_room, // inbuf null, output room given
    null_input_with_room, // *inbuf null, output room given
    null_outbuf,          // inbuf and outbuf null
    null_output_pointer,  // *outbuf null
};

struct flush_outcome {
    size_t result;
    int error;
    std::string output;
};

// One flush, checked: it succeeds leaving errno as it was, or fails with
// E2BIG having written nothing; only whole characters are written.
flush_outcome checked_flush(const icv_test::module &m, void *cd, flush_form form,
                            size_t room_bytes);

// Enough room for any conversion of `input_bytes` bytes: the longest
// replacement spells each input byte as six characters.
size_t ample_room(size_t input_bytes);

} // namespace icv_fuzz

#endif
