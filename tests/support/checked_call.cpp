/*
 * Runs single conversion calls on guarded copies of their input and output and throws a violation
 * as soon as a call breaks the contract of iconv. Both forms of convert go through
 * convert_checked, which first checks memory, counts and pointers and then lets check_stop_reason
 * judge why the call stopped; flush and convert_string make similar checks for their own entry
 * points. What a stop may look like depends on the pair and the flags, so functions that build
 * call_rules turn conversion flags into limits, and rules_for_pair picks such a function by
 * encoding names. In call_rules a zero or null field switches its check off.
 */
#include "tests/support/checked_call.h"

#include "generic_iconv/generic_iconv.h"
#include "tests/support/big5hk_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace icv_test {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. The question stands
// in an #if of its own because a preprocessor without __has_feature could not parse it, even
// behind a defined() in the same condition.
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

// Under AddressSanitizer the room must end the heap block for a write past
// it to be caught; guard bytes there would hide it.
constexpr size_t LEAD_GUARD = 16;
constexpr size_t TRAIL_GUARD = ADDRESS_SANITIZER ? 0 : 32;
// The cast matters where char is signed: all_guard compares chars, and a plain 0xA5 would equal
// none of them.
constexpr char GUARD_BYTE = static_cast<char>(0xA5);
// The most input bytes that a message spells out; hex_bytes marks the rest with dots.
constexpr size_t SHOWN_BYTES = 64;

// errno before a call: a value no call may leave behind by accident.
constexpr int ERRNO_BEFORE = EDOM;

// One hex replacement is six characters, so 24 bytes in UCS-4, and that of a two-byte code 48.
constexpr size_t UCS4_BYTES = 4;
// "IL--XX" for each of the two bytes of an illegal pair.
constexpr size_t HEX_REPLACEMENT_BYTES = 2 * 6 * UCS4_BYTES;

// Output room that is the last bytes of a heap block, so that
// AddressSanitizer catches the first byte written past it; without
// AddressSanitizer, guard bytes after it are checked instead. Guard bytes
// before it catch writes below the output pointer, and the room itself is
// filled with them, so that bytes written beyond the reported output show.
class output_area {
  public:
    explicit output_area(size_t room_bytes)
        : room_(room_bytes), block_(new char[LEAD_GUARD + room_bytes + TRAIL_GUARD]) {
        // The whole block is filled, room included. Without AddressSanitizer, a room of 10 gives
        // 16 + 10 + 32 = 58 bytes, with the room at offset 16 and the trailing guard at 26.
        memset(block_.get(), GUARD_BYTE, LEAD_GUARD + room_ + TRAIL_GUARD);
    }
    char *start() { return block_.get() + LEAD_GUARD; }
    // Copies the bytes, since the block is freed with the area. n must not exceed the room, so
    // callers check the output count first.
    std::string written(size_t n) const { return std::string(block_.get() + LEAD_GUARD, n); }
    bool guards_intact() const { return all_guard(0, LEAD_GUARD) && all_guard(end(), TRAIL_GUARD); }
    // The caller hands the answer on in its result and does not require it, which leaves the
    // judgement to the test. A written count beyond the room would wrap the subtraction.
    bool untouched_from(size_t written) const {
        return all_guard(LEAD_GUARD + written, room_ - written);
    }

  private:
    size_t end() const { return LEAD_GUARD + room_; }
    // An empty range counts as intact, which is the case of the trailing guard under
    // AddressSanitizer.
    bool all_guard(size_t from, size_t n) const {
        for (size_t i = from; i < from + n; ++i)
            if (block_[i] != GUARD_BYTE)
                return false;
        return true;
    }
    size_t room_;
    std::unique_ptr<char[]> block_;
};

// A copy of input bytes at the end of a heap block, so that a read past the
// input count is caught the same way.
class input_area {
  public:
    // For empty input new char[0] still gives a pointer that is not null, so the call sees input
    // of no bytes and not the null input that asks for a flush.
    explicit input_area(std::string_view bytes) : original_(bytes), block_(new char[bytes.size()]) {
        memcpy(block_.get(), bytes.data(), bytes.size());
    }
    char *start() { return block_.get(); }
    // iconv takes its input through a pointer to non-const char, so the compiler would not stop a
    // converter from writing there; the separate copy shows it.
    bool unchanged() const { return memcmp(block_.get(), original_.data(), original_.size()) == 0; }

  private:
    std::string original_;
    std::unique_ptr<char[]> block_;
};

std::string describe_call(std::string_view window, size_t room_bytes) {
    return "input [" + hex_bytes(window) + "] (" + std::to_string(window.size()) +
           " bytes), room " + std::to_string(room_bytes) + ": ";
}

// The cast to a signed type prints a failed call's result as -1 and not as a huge number.
std::string describe_outcome(size_t result, int error, size_t consumed, size_t written) {
    return " (result " + std::to_string(static_cast<long long>(result)) + ", errno " +
           std::to_string(error) + ", consumed " + std::to_string(consumed) + ", wrote " +
           std::to_string(written) + ")";
}

// The bytes where a call stopped with EILSEQ must be illegal on their own,
// for a fresh handle without flags.
bool illegal_on_their_own(const module &m, std::string_view bytes, size_t offered) {
    // The fresh handle keeps the state of the tested one out of the answer, and consumed 0 asks
    // that the very first byte is where it stops. The call comes back through check_stop_reason,
    // so the default rules must leave longest_character_bytes at 0, or each EILSEQ would open
    // another handle without end.
    handle fresh(m);
    const call_result r = convert(m, fresh.get(), bytes.substr(0, offered), 64, any_module_rules());
    return r.result == FAILED && r.error == EILSEQ && r.consumed == 0;
}

void check_success(std::string_view rest, const call_result &o, const call_rules &rules,
                   const std::string &context) {
    // errno was set to ERRNO_BEFORE ahead of the call, so the two contracts can be told apart: one
    // leaves that value alone, the other must have cleared it to 0.
    if (rules.success_keeps_errno)
        require(o.error == ERRNO_BEFORE, context + "success changed errno");
    else
        require(o.error == 0, context + "success left errno set");
    if (rules.string_mode)
        require(rest.empty() || rest[0] == '\0',
                context + "success with input left over that does not begin with a NUL");
    else
        require(rest.empty(), context + "success with input left over");
    // A character converted non-identically takes at least one input byte, so the count cannot
    // exceed the bytes consumed.
    if (rules.counts_non_identical)
        require(o.result <= o.consumed,
                context + "a count of non-identical input beyond the input consumed");
    else
        require(o.result == 0, context + "a result other than 0 or -1");
}

// m is null when the caller has a bare entry point; no fresh handle can be opened then, and the
// check that needs one is left out.
void check_stop_reason(const module *m, std::string_view window, const call_result &o,
                       const call_rules &rules, const std::string &context) {
    const std::string_view rest = window.substr(o.consumed);
    if (o.result != FAILED) {
        check_success(rest, o, rules, context);
        return;
    }
    switch (o.error) {
    case E2BIG:
        require(!rest.empty(), context + "E2BIG with all input consumed");
        // largest_unit_bytes is an upper bound, not the size of the character that failed to fit.
        // With a bound of 48, E2BIG is accepted with 47 bytes left and refused with 48.
        if (rules.largest_unit_bytes != 0)
            require(o.room_left < rules.largest_unit_bytes,
                    context + "E2BIG while room for the next character was left");
        return;
    case EINVAL:
        require(!rest.empty(), context + "EINVAL with all input consumed");
        // With a two-byte source a character can be cut off in one way only: a single lead is
        // left. A4 alone passes, A4 40 does not.
        if (rules.is_lead != nullptr)
            require(rest.size() == 1 && rules.is_lead(static_cast<unsigned char>(rest[0])),
                    context + "EINVAL not at a lead byte that ends the input");
        return;
    case EILSEQ:
        // This must come first: under such rules the checks below, on what is left at the stop, do
        // not apply.
        if (rules.eilseq_after_skipping)
            return;
        require(!rules.illegal_policy, context + "EILSEQ although a policy handles illegal input");
        require(!rest.empty(), context + "EILSEQ with all input consumed");
        if (m != nullptr && rules.longest_character_bytes != 0)
            require(illegal_on_their_own(*m, rest, rules.longest_character_bytes),
                    context + "EILSEQ at input that is not illegal");
        return;
    default:
        require(false, context + "an errno that the call never reports");
    }
}

call_result convert_checked(iconv_entry iconv, const module *m, void *cd, std::string_view window,
                            size_t room_bytes, const call_rules &rules) {
    // The call works on copies, so the pointers it moves are compared with the starts of these
    // areas and not with the caller's window.
    input_area in(window);
    output_area out(room_bytes);
    char *inp = in.start();
    char *outp = out.start();
    size_t in_left = window.size();
    size_t out_left = room_bytes;
    errno = ERRNO_BEFORE;
    const size_t result = iconv(cd, &inp, &in_left, &outp, &out_left);
    // Saved at once, because building the messages below may allocate and change errno.
    const int error = errno;

    std::string context = describe_call(window, room_bytes);
    require(out.guards_intact(), context + "wrote outside its output room");
    require(in.unchanged(), context + "changed its input bytes");
    // Must hold before the subtractions below, which would wrap if a count had grown.
    require(in_left <= window.size() && out_left <= room_bytes,
            context + "a count grew during the call");
    const size_t consumed = window.size() - in_left;
    const size_t written = room_bytes - out_left;
    context += describe_outcome(result, error, consumed, written) + ": ";
    require(inp == in.start() + consumed,
            context + "the input pointer did not move as far as its count changed");
    require(outp == out.start() + written,
            context + "the output pointer did not move as far as its count changed");
    // Restored bytes go out raw, one at a time, so with hex restoration the output need not be
    // whole units.
    if (rules.output_unit_bytes != 0 && !rules.restores_hex)
        require(written % rules.output_unit_bytes == 0, context + "wrote part of a character");
    if (window.empty())
        require(result == 0 && error == (rules.success_keeps_errno ? ERRNO_BEFORE : 0) &&
                    written == 0,
                context + "a call without input bytes did something");
    // This holds even for input that would write nothing, such as an illegal byte under a policy
    // that drops it.
    if (room_bytes == 0 && !window.empty())
        require(result == FAILED && error == E2BIG && consumed == 0,
                context + "input without room must fail with E2BIG and consume nothing");

    call_result outcome{
        result, error, consumed, out.written(written), out_left, out.untouched_from(written)};
    check_stop_reason(m, window, outcome, rules, context);
    return outcome;
}

// The rules of a module from its source's longest character and what its
// target writes: the longest character, and the bytes of one ASCII
// character, of which hex replacements are made.
call_rules unicode_pair_rules(uint32_t conv_flags, size_t longest_source_character,
                              size_t longest_target_character, size_t ascii_bytes,
                              bool counts_non_identical) {
    // A hex replacement spells each byte of the longest source character as six ASCII characters.
    // From UTF-8 to BIG5 that is 6 * 4 * 1 = 24 bytes, more than the 2 of the longest target
    // character, so the bound becomes 24; without a hex flag it stays 2.
    call_rules rules;
    rules.longest_character_bytes = longest_source_character;
    rules.counts_non_identical = counts_non_identical;
    rules.restores_hex = (conv_flags & (FLAG_ILLEGAL_FROM_HEX | FLAG_NON_ID_FROM_HEX)) != 0;
    rules.illegal_policy =
        (conv_flags & (FLAG_ILLEGAL_DROP | FLAG_ILLEGAL_SUBST | FLAG_ILLEGAL_TO_HEX)) != 0;
    const size_t spelled = (conv_flags & (FLAG_ILLEGAL_TO_HEX | FLAG_NON_ID_TO_HEX))
                               ? 6 * longest_source_character * ascii_bytes
                               : 0;
    rules.largest_unit_bytes = std::max(longest_target_character, spelled);
    return rules;
}

// Out of BIG5-HKSCS:2004 into a form of code units of unit_bytes that writes
// a mark of mark_bytes before the first character: whole units, and at most
// a character or a hex replacement in one step, with the mark in the first.
call_rules big5hk_unicode_form_rules(uint32_t conv_flags, size_t unit_bytes, size_t mark_bytes) {
    call_rules rules = unicode_pair_rules(conv_flags, 2, 4, unit_bytes, false);
    rules.is_lead = is_lead;
    rules.output_unit_bytes = unit_bytes;
    // The mark goes out in one step with the first character, so the bound grows by it for the
    // whole input. For marked UTF-16 it is 4 + 2 = 6, or 24 + 2 = 26 with hex replacement.
    rules.largest_unit_bytes += mark_bytes;
    return rules;
}

} // namespace

// The first check that fails ends the checking, so later checks may rely on what earlier ones
// required.
void require(bool holds, const std::string &what) {
    if (!holds)
        throw violation(what);
}

std::string hex_bytes(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < bytes.size() && i < SHOWN_BYTES; ++i) {
        // As a signed char a byte from 80 up would be negative and index outside DIGITS; unsigned,
        // A4 splits into 10 and 4.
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

size_t ample_room(size_t input_bytes) {
    // One input byte spelled out in UCS-4 takes 6 * 4 = 24 bytes. The 64 leaves room when there is
    // no input at all, so 2 bytes of input get 112.
    return 24 * input_bytes + 64;
}

call_rules any_module_rules(uint32_t) {
    return {};
}

call_rules big5hk_ucs4le_rules(uint32_t conv_flags) {
    call_rules rules;
    rules.output_unit_bytes = UCS4_BYTES;
    rules.is_lead = is_lead;
    rules.longest_character_bytes = 2;
    rules.counts_non_identical = false;
    rules.restores_hex = (conv_flags & (FLAG_ILLEGAL_FROM_HEX | FLAG_NON_ID_FROM_HEX)) != 0;
    rules.illegal_policy =
        (conv_flags & (FLAG_ILLEGAL_DROP | FLAG_ILLEGAL_SUBST | FLAG_ILLEGAL_TO_HEX)) != 0;
    // Dropping or substituting writes at most one character for illegal input, so the bound is 48
    // only when the hex flag stands without either of them, and 4 otherwise.
    const bool spells_illegal_input = (conv_flags & FLAG_ILLEGAL_TO_HEX) &&
                                      !(conv_flags & (FLAG_ILLEGAL_DROP | FLAG_ILLEGAL_SUBST));
    rules.largest_unit_bytes = spells_illegal_input ? HEX_REPLACEMENT_BYTES : UCS4_BYTES;
    return rules;
}

call_rules big5hk_utf8_rules(uint32_t conv_flags) {
    call_rules rules = unicode_pair_rules(conv_flags, 2, 4, 1, false);
    // The source is BIG5, so the place of an EINVAL can be checked; the rules for the way back set
    // no is_lead and ask only that some input is left.
    rules.is_lead = is_lead;
    return rules;
}

call_rules utf8_big5hk_rules(uint32_t conv_flags) {
    // The output mixes characters of one and two bytes, so no unit is set for it.
    return unicode_pair_rules(conv_flags, 4, 2, 1, true);
}

call_rules ucs4le_big5hk_rules(uint32_t conv_flags) {
    return unicode_pair_rules(conv_flags, 4, 2, 1, true);
}

call_rules big5hk_utf16_rules(uint32_t conv_flags) {
    return big5hk_unicode_form_rules(conv_flags, 2, 0);
}

call_rules big5hk_utf16_marked_rules(uint32_t conv_flags) {
    return big5hk_unicode_form_rules(conv_flags, 2, 2);
}

call_rules big5hk_utf32_rules(uint32_t conv_flags) {
    return big5hk_unicode_form_rules(conv_flags, 4, 0);
}

call_rules big5hk_utf32_marked_rules(uint32_t conv_flags) {
    return big5hk_unicode_form_rules(conv_flags, 4, 4);
}

// A fresh handle reads the stop's bytes little-endian, where a mark may have
// made them big-endian, so they are not offered to one.
call_rules marked_unicode_big5hk_rules(uint32_t conv_flags) {
    call_rules rules = ucs4le_big5hk_rules(conv_flags);
    // Zero switches off the check with a fresh handle in check_stop_reason. The bound for E2BIG
    // was already worked out from the real length of 4 and stays.
    rules.longest_character_bytes = 0;
    return rules;
}

rules_for_flags rules_for_pair(std::string_view from, std::string_view to) {
    struct known_pair {
        std::string_view from;
        std::string_view to;
        rules_for_flags rules;
    };
    // UTF-16LE and UTF-16BE sources share the UCS-4LE rules because their longest character, a
    // surrogate pair, also takes 4 bytes. Names are compared exactly, so the order of the rows
    // does not matter.
    static constexpr known_pair KNOWN[] = {
        {"BIG5-HKSCS2004", "UCS-4LE", big5hk_ucs4le_rules},
        {"UCS-4LE", "BIG5-HKSCS2004", ucs4le_big5hk_rules},
        {"BIG5-HKSCS2004", "UTF-8", big5hk_utf8_rules},
        {"UTF-8", "BIG5-HKSCS2004", utf8_big5hk_rules},
        {"BIG5-HKSCS2004", "UTF-16LE", big5hk_utf16_rules},
        {"UTF-16LE", "BIG5-HKSCS2004", ucs4le_big5hk_rules},
        {"BIG5-HKSCS2004", "UTF-16BE", big5hk_utf16_rules},
        {"UTF-16BE", "BIG5-HKSCS2004", ucs4le_big5hk_rules},
        {"BIG5-HKSCS2004", "UTF-16", big5hk_utf16_marked_rules},
        {"UTF-16", "BIG5-HKSCS2004", marked_unicode_big5hk_rules},
        {"BIG5-HKSCS2004", "UTF-32BE", big5hk_utf32_rules},
        {"UTF-32BE", "BIG5-HKSCS2004", ucs4le_big5hk_rules},
        {"BIG5-HKSCS2004", "UTF-32", big5hk_utf32_marked_rules},
        {"UTF-32", "BIG5-HKSCS2004", marked_unicode_big5hk_rules},
    };
    for (const known_pair &pair : KNOWN) {
        if (pair.from == from && pair.to == to)
            return pair.rules;
    }
    // A pair that is not listed still gets the checks that need no knowledge of it, such as
    // guards, counts and pointers.
    return any_module_rules;
}

call_result convert(const module &m, void *cd, std::string_view window, size_t room_bytes,
                    const call_rules &rules) {
    return convert_checked(m.iconv, &m, cd, window, room_bytes, rules);
}

call_result convert(iconv_entry iconv, void *cd, std::string_view window, size_t room_bytes,
                    const call_rules &rules) {
    return convert_checked(iconv, nullptr, cd, window, room_bytes, rules);
}

call_result flush(const module &m, void *cd, flush_form form, size_t room_bytes,
                  const call_rules &rules) {
    return flush(m.iconv, cd, form, room_bytes, rules);
}

call_result flush(const module &m, void *cd, size_t room_bytes, const call_rules &rules) {
    // The usual form of a flush: no input pointer, but room for what the handle holds.
    return flush(m.iconv, cd, flush_form::null_inbuf_with_room, room_bytes, rules);
}

call_result flush(iconv_entry iconv, void *cd, flush_form form, size_t room_bytes,
                  const call_rules &rules) {
    const bool gives_room =
        form == flush_form::null_inbuf_with_room || form == flush_form::null_input_with_room;
    // Forms that give no room get an area of size 0, so the checks below hold for them too:
    // nothing may be written.
    if (!gives_room)
        room_bytes = 0;
    output_area out(room_bytes);
    char *outp = out.start();
    size_t out_left = room_bytes;
    // The flush uses neither the input count nor an output it is not given:
    // they must stay as they are.
    constexpr size_t UNUSED_COUNT = 77;
    char *null_input = nullptr;
    size_t in_left = UNUSED_COUNT;
    char *null_output = nullptr;
    size_t unused_out_left = UNUSED_COUNT;

    errno = ERRNO_BEFORE;
    size_t result = 0;
    switch (form) {
    case flush_form::null_inbuf_with_room:
        result = iconv(cd, nullptr, nullptr, &outp, &out_left);
        break;
    // Here the input pointer itself is there but points to null, which must mean a flush as well;
    // the count of 77 beside it is to be ignored.
    case flush_form::null_input_with_room:
        result = iconv(cd, &null_input, &in_left, &outp, &out_left);
        break;
    case flush_form::null_outbuf:
        result = iconv(cd, nullptr, nullptr, nullptr, nullptr);
        break;
    case flush_form::null_outbuf_with_count:
        result = iconv(cd, nullptr, nullptr, nullptr, &unused_out_left);
        break;
    case flush_form::null_output_pointer:
        result = iconv(cd, nullptr, nullptr, &null_output, &unused_out_left);
        break;
    }
    const int error = errno;

    std::string context = "flush with room " + std::to_string(room_bytes) + " (form " +
                          std::to_string(static_cast<int>(form)) + "): ";
    require(out.guards_intact(), context + "wrote outside its output room");
    require(in_left == UNUSED_COUNT && null_input == nullptr, context + "changed the input count");
    require(null_output == nullptr && unused_out_left == UNUSED_COUNT,
            context + "changed an output it was not given");
    require(out_left <= room_bytes, context + "the output count grew");
    const size_t written = room_bytes - out_left;
    context += describe_outcome(result, error, 0, written) + ": ";
    require(outp == out.start() + written,
            context + "the output pointer did not move as far as its count changed");
    if (rules.output_unit_bytes != 0)
        require(written % rules.output_unit_bytes == 0, context + "wrote part of a character");
    // Unlike a conversion, a flush has one contract for success: errno stays as it was, whatever
    // success_keeps_errno says.
    if (result == 0) {
        require(error == ERRNO_BEFORE, context + "a successful flush changed errno");
    } else {
        // A flush writes everything held or nothing, so one that fails can be repeated with more
        // room without doubling output. A form that gives no room has nothing to run out of and
        // may not fail.
        require(result == FAILED && error == E2BIG,
                context + "a flush failed other than with E2BIG");
        require(gives_room && written == 0, context + "a failed flush wrote output");
    }
    return {result, error, 0, out.written(written), out_left, out.untouched_from(written)};
}

string_result convert_string(const module &m, std::string_view text, uint32_t flags,
                             size_t room_bytes) {
    input_area in(text);
    output_area out(room_bytes);
    size_t in_left = text.size();
    size_t out_left = room_bytes;
    errno = ERRNO_BEFORE;
    // The buffers are passed as plain pointers and only the counts come back, so there are no
    // moved pointers to check here.
    const size_t result =
        m.iconvstr(in.start(), &in_left, out.start(), &out_left, static_cast<int>(flags));
    const int error = errno;
    const std::string context =
        "_icv_iconvstr of [" + hex_bytes(text) + "], room " + std::to_string(room_bytes) + ": ";
    require(out.guards_intact(), context + "wrote outside its output room");
    require(in.unchanged(), context + "changed its input bytes");
    require(in_left <= text.size() && out_left <= room_bytes, context + "a count grew");
    // The result is a count on success, bounded by the bytes consumed. errno was not 0 before the
    // call, so finding 0 shows that the call cleared it.
    if (result != FAILED) {
        require(error == 0, context + "success left errno set");
        require(result <= text.size() - in_left,
                context + "counted more bytes converted non-identically than it consumed");
    } else {
        require(error == E2BIG || error == EILSEQ || error == EINVAL,
                context + "an errno that it never reports");
    }
    const size_t written = room_bytes - out_left;
    return {result, error, in_left, out.written(written), out_left, out.untouched_from(written)};
}

} // namespace icv_test
