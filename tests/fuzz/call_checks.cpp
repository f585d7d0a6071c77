/*
 * Makes one conversion or flush call on a loaded module and throws `violation` as soon as an
 * observed effect breaks a rule. Each checked call places its data in freshly allocated areas,
 * sets errno to a known value, calls `iconv` once and then compares guards, pointers, counts and
 * errno with the state before. A conversion also needs the `call_rules` derived from the flags its
 * handle was opened with, since they decide how much unused room and which errors are acceptable.
 * The handle belongs to the caller and keeps its state from one call to the next.
 */
#include "tests/fuzz/call_checks.h"

#include "generic_iconv/generic_iconv.h"

#include <cerrno>
#include <cstring>

namespace icv_fuzz {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through `__has_feature`, GCC through the macro tested above. The
// test is nested because a preprocessor without `__has_feature` could not parse it within the same
// condition.
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

// Under AddressSanitizer the room must end the heap block for a write past
// it to be caught; guard bytes there would hide it.
constexpr size_t TRAIL_GUARD = ADDRESS_SANITIZER ? 0 : 32;
// The cast matters where char is signed: the stored bytes then read back as -91, which would never
// equal the int 0xA5 (165).
constexpr char GUARD_BYTE = static_cast<char>(0xA5);
constexpr size_t SHOWN_BYTES = 64;

// errno before a call: a value no call may leave behind by accident.
constexpr int ERRNO_BEFORE = EDOM;

// With four bytes to a character, the two sizes below come to 20 and 48 bytes.
constexpr size_t UCS4_BYTES = 4;
// Hex restoration may hold back five characters: a prefix and a digit.
constexpr size_t HELD_HEX_BYTES = 5 * UCS4_BYTES;
// "IL--XX" for each of the two bytes of an illegal pair.
constexpr size_t HEX_REPLACEMENT_BYTES = 2 * 6 * UCS4_BYTES;

bool is_lead(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}

std::string describe_call(std::string_view window, size_t room_bytes) {
    return "input [" + hex_bytes(window) + "] (" + std::to_string(window.size()) +
           " bytes), room " + std::to_string(room_bytes) + ": ";
}

// The result is printed as a signed number so that a failure reads as -1 and not as the largest
// size_t.
std::string describe_outcome(size_t result, int error, size_t consumed, size_t written) {
    return " (result " + std::to_string(static_cast<long long>(result)) + ", errno " +
           std::to_string(error) + ", consumed " + std::to_string(consumed) + ", wrote " +
           std::to_string(written) + ")";
}

// The bytes where a call stopped with EILSEQ must be illegal on their own,
// for a fresh handle without policies.
bool illegal_on_their_own(const icv_test::module &m, std::string_view bytes) {
    // A new handle has neither the flags nor the pending characters of the one under test, so
    // neither can influence the verdict.
    void *cd = m.open(nullptr);
    require(cd != icv_test::INVALID_HANDLE, "a fresh handle could not be opened");
    // At most two bytes are tried, a lead byte and its trail; `substr` shortens this by itself
    // when only one is left.
    icv_test::call_result r = icv_test::convert(m, cd, bytes.substr(0, 2), 64);
    m.close(cd);
    return r.result == icv_test::FAILED && r.error == EILSEQ && r.consumed == 0;
}

// Judges the errno by the input that was not consumed, so the caller must have checked the counts
// before.
void check_stop_reason(const icv_test::module &m, std::string_view window, const call_outcome &o,
                       const call_rules &rules, const std::string &context) {
    const std::string rest(window.substr(o.consumed));
    if (o.result == 0) {
        require(o.error == 0, context + "success left errno set");
        require(rest.empty(), context + "success with input left over");
        return;
    }
    require(o.result == icv_test::FAILED, context + "a result other than 0 or -1");
    switch (o.error) {
    case E2BIG:
        require(!rest.empty(), context + "E2BIG with all input consumed");
        // With a largest unit of 4 bytes, E2BIG is accepted with 0 to 3 bytes left and refused
        // from 4 on; with 48 it is accepted up to 47.
        require(o.room_left < rules.largest_unit_bytes,
                context + "E2BIG while room for the next character was left");
        return;
    case EINVAL:
        require(rest.size() == 1 && is_lead(static_cast<unsigned char>(rest[0])),
                context + "EINVAL not at a lead byte that ends the input");
        return;
    case EILSEQ:
        require(!rules.illegal_policy, context + "EILSEQ although a policy handles illegal input");
        require(!rest.empty() && illegal_on_their_own(m, rest),
                context + "EILSEQ at input that is not illegal");
        return;
    default:
        // This also catches a failure that set no errno, because ERRNO_BEFORE is still in place
        // then.
        require(false, context + "an errno that the call never reports");
    }
}

} // namespace

void require(bool holds, const std::string &what) {
    if (!holds)
        throw violation(what);
}

std::string hex_bytes(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < bytes.size() && i < SHOWN_BYTES; ++i) {
        // A negative char would give a negative index below. As unsigned, 0xA4 picks digits 10 and
        // 4, "A4".
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (i != 0)
            text += ' ';
        text += DIGITS[b >> 4];
        text += DIGITS[b & 0xF];
    }
    if (bytes.size() > SHOWN_BYTES)
        text += " ...";
    return text;
}

output_area::output_area(size_t room_bytes)
    : room_(room_bytes), trail_guard_(TRAIL_GUARD),
      block_(new char[LEAD_GUARD + room_bytes + TRAIL_GUARD]) {
    // For 8 bytes of room the block has 16 + 8 + 32 = 56 bytes, or 24 under AddressSanitizer,
    // where the room ends the block.
    memset(block_.get(), GUARD_BYTE, LEAD_GUARD + room_ + trail_guard_);
}

bool output_area::guards_intact() const {
    const char *block = block_.get();
    for (size_t i = 0; i < LEAD_GUARD; ++i)
        if (block[i] != GUARD_BYTE)
            return false;
    for (size_t i = 0; i < trail_guard_; ++i)
        if (block[LEAD_GUARD + room_ + i] != GUARD_BYTE)
            return false;
    return true;
}

// The block has exactly the input's size, with no terminator, while `original_` keeps a separate
// copy to compare with after the call.
input_area::input_area(std::string_view bytes) : original_(bytes), block_(new char[bytes.size()]) {
    memcpy(block_.get(), bytes.data(), bytes.size());
}

bool input_area::unchanged() const {
    return memcmp(block_.get(), original_.data(), original_.size()) == 0;
}

call_rules rules_for_flags(uint32_t conv_flags) {
    call_rules rules{};
    rules.restores_hex = (conv_flags & (FLAG_ILLEGAL_FROM_HEX | FLAG_NON_ID_FROM_HEX)) != 0;
    rules.illegal_policy =
        (conv_flags & (FLAG_ILLEGAL_DROP | FLAG_ILLEGAL_SUBST | FLAG_ILLEGAL_TO_HEX)) != 0;
    // The long replacement counts only when neither dropping nor substitution is set.
    // FLAG_ILLEGAL_TO_HEX alone gives 48 bytes, with FLAG_ILLEGAL_DROP 4, and with hex restoration
    // instead 48 + 20 = 68.
    const bool spells_illegal_input = (conv_flags & FLAG_ILLEGAL_TO_HEX) &&
                                      !(conv_flags & (FLAG_ILLEGAL_DROP | FLAG_ILLEGAL_SUBST));
    rules.largest_unit_bytes = spells_illegal_input ? HEX_REPLACEMENT_BYTES : UCS4_BYTES;
    // Held characters that a look-ahead refutes go out in one unit with the
    // character after them.
    if (rules.restores_hex)
        rules.largest_unit_bytes += HELD_HEX_BYTES;
    return rules;
}

call_outcome checked_convert(const icv_test::module &m, void *cd, std::string_view window,
                             size_t room_bytes, const call_rules &rules) {
    input_area in(window);
    output_area out(room_bytes);
    char *inp = in.start();
    char *outp = out.start();
    size_t in_left = window.size();
    size_t out_left = room_bytes;
    // Set after the areas are allocated, as allocation may itself change errno; the value is saved
    // right after the call for the same reason.
    errno = ERRNO_BEFORE;
    const size_t result = m.iconv(cd, &inp, &in_left, &outp, &out_left);
    const int error = errno;

    std::string context = describe_call(window, room_bytes);
    require(out.guards_intact(), context + "wrote outside its output room");
    require(in.unchanged(), context + "changed its input bytes");
    // Must come before the subtractions: a count that grew would wrap around to a huge size, and
    // `written` would then copy far past the room.
    require(in_left <= window.size() && out_left <= room_bytes,
            context + "a count grew during the call");
    const size_t consumed = window.size() - in_left;
    const size_t written = room_bytes - out_left;
    context += describe_outcome(result, error, consumed, written) + ": ";
    require(inp == in.start() + consumed,
            context + "the input pointer did not move as far as its count changed");
    require(outp == out.start() + written,
            context + "the output pointer did not move as far as its count changed");
    if (!rules.restores_hex)
        require(written % UCS4_BYTES == 0, context + "wrote part of a character");
    // Here errno must be 0, not ERRNO_BEFORE: a conversion call clears it on success, whereas a
    // flush must leave it alone.
    if (window.empty())
        require(result == 0 && error == 0 && written == 0,
                context + "a call without input bytes did something");
    // Holds under every policy, even one that would drop the input and need no room.
    if (room_bytes == 0 && !window.empty())
        require(result == icv_test::FAILED && error == E2BIG && consumed == 0,
                context + "input without room must fail with E2BIG and consume nothing");

    call_outcome outcome{result, error, consumed, out.written(written), out_left};
    check_stop_reason(m, window, outcome, rules, context);
    return outcome;
}

flush_outcome checked_flush(const icv_test::module &m, void *cd, flush_form form,
                            size_t room_bytes) {
    // The other two forms pass no room, so theirs is set to 0 and they have to succeed: E2BIG is
    // accepted only where room was given.
    const bool gives_room =
        form == flush_form::null_inbuf_with_room || form == flush_form::null_input_with_room;
    if (!gives_room)
        room_bytes = 0;
    output_area out(room_bytes);
    char *outp = out.start();
    size_t out_left = room_bytes;
    // The flush does not use the input count: it must stay as it is.
    constexpr size_t UNUSED_COUNT = 77;
    // Its address is passed, so the module sees a valid `inbuf` that points to a null pointer,
    // unlike the form that passes null itself.
    char *null_input = nullptr;
    size_t in_left = UNUSED_COUNT;
    char *null_output = nullptr;
    size_t null_output_left = UNUSED_COUNT;

    errno = ERRNO_BEFORE;
    size_t result = 0;
    switch (form) {
    case flush_form::null_inbuf_with_room:
        result = m.iconv(cd, nullptr, nullptr, &outp, &out_left);
        break;
    case flush_form::null_input_with_room:
        result = m.iconv(cd, &null_input, &in_left, &outp, &out_left);
        break;
    case flush_form::null_outbuf:
        result = m.iconv(cd, nullptr, nullptr, nullptr, nullptr);
        break;
    case flush_form::null_output_pointer:
        result = m.iconv(cd, nullptr, nullptr, &null_output, &null_output_left);
        break;
    }
    const int error = errno;

    std::string context = "flush with room " + std::to_string(room_bytes) + " (form " +
                          std::to_string(static_cast<int>(form)) + "): ";
    require(out.guards_intact(), context + "wrote outside its output room");
    require(in_left == UNUSED_COUNT && null_input == nullptr, context + "changed the input count");
    require(null_output == nullptr && null_output_left == UNUSED_COUNT,
            context + "changed an output it was not given");
    require(out_left <= room_bytes, context + "the output count grew");
    const size_t written = room_bytes - out_left;
    context += describe_outcome(result, error, 0, written) + ": ";
    require(outp == out.start() + written,
            context + "the output pointer did not move as far as its count changed");
    require(written % UCS4_BYTES == 0, context + "wrote part of a character");
    // Success must leave ERRNO_BEFORE in place, which shows that the flush did not touch errno at
    // all.
    if (result == 0) {
        require(error == ERRNO_BEFORE, context + "a successful flush changed errno");
    } else {
        require(result == icv_test::FAILED && error == E2BIG,
                context + "a flush failed other than with E2BIG");
        require(gives_room && written == 0, context + "a failed flush wrote output");
    }
    return {result, error, out.written(written)};
}

// Six characters of 4 bytes make 24 per input byte; the extra 64 leave room for held characters
// even when the input is empty. Ten bytes get 304.
size_t ample_room(size_t input_bytes) {
    return 24 * input_bytes + 64;
}

} // namespace icv_fuzz
