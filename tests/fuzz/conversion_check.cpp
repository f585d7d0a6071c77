#include "tests/fuzz/conversion_check.h"

#include "generic_iconv/generic_iconv.h"
#include "tests/fuzz/byte_reader.h"
#include "tests/support/big5hk_bytes.h"
#include "tests/support/checked_call.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace icv_fuzz {

namespace {

using icv_test::ample_room;
using icv_test::call_result;
using icv_test::call_rules;
using icv_test::convert;
using icv_test::convert_string;
using icv_test::flush;
using icv_test::flush_form;
using icv_test::handle;
using icv_test::hex_bytes;
using icv_test::require;
using icv_test::string_result;

// The behaviour flags, then bits that the engine stores but never tests.
constexpr uint32_t FLAG_CHOICES[16] = {
    FLAG_SKIP_NUL,
    FLAG_ILLEGAL_SUBST,
    FLAG_ILLEGAL_DROP,
    FLAG_ILLEGAL_TO_HEX,
    FLAG_ILLEGAL_FROM_HEX,
    FLAG_NON_ID_DROP,
    FLAG_NON_ID_TO_HEX,
    FLAG_NON_ID_FROM_HEX,
    FLAG_NON_ID_TRANSLIT,
    0x0004,
    0x0008,
    0x0040,
    0x0080,
    0x8000,
    0x10000,
    0x80000000,
};
constexpr size_t STEP_CHOICES = 17;
constexpr uint8_t AMPLE_STRING_ROOM = 255;
// The largest unit one step of any module writes: the hex replacement of an
// illegal BIG5-HKSCS pair into UTF-32, after its byte-order mark.
constexpr size_t ROOM_FOR_ANY_CHARACTER = 52;

struct chunk_step {
    size_t window;
    size_t room;
    bool flush_with_room;
    bool flush_without_output;
    flush_form with_room_form;
    flush_form without_output_form;
};

struct conversion_case {
    uint32_t flags;
    bool ample_string_room;
    size_t string_room;
    std::vector<chunk_step> steps;
    std::string text;
};

chunk_step parse_step(byte_reader &in) {
    const size_t window = in.next();
    const size_t room = in.next();
    const uint8_t op = in.next();
    chunk_step step{};
    step.window = window == 0 ? SIZE_MAX : window * (op & 0x08 ? 16 : 1);
    step.room = room * (op & 0x04 ? 16 : 1);
    step.flush_with_room = op & 0x01;
    step.flush_without_output = op & 0x02;
    step.with_room_form =
        op & 0x10 ? flush_form::null_input_with_room : flush_form::null_inbuf_with_room;
    step.without_output_form =
        op & 0x20 ? flush_form::null_output_pointer : flush_form::null_outbuf;
    return step;
}

conversion_case parse_case(const uint8_t *data, size_t size) {
    byte_reader in(data, size);
    conversion_case c{};
    const uint16_t selector = in.next_u16();
    for (size_t bit = 0; bit < 16; ++bit)
        if (selector & (1u << bit))
            c.flags |= FLAG_CHOICES[bit];
    const uint8_t string_room = in.next();
    c.ample_string_room = string_room == AMPLE_STRING_ROOM;
    c.string_room = string_room;
    const size_t steps = in.next() % STEP_CHOICES;
    for (size_t i = 0; i < steps; ++i)
        c.steps.push_back(parse_step(in));
    if (c.steps.empty())
        c.steps.push_back({SIZE_MAX, SIZE_MAX, false, false, flush_form::null_inbuf_with_room,
                           flush_form::null_outbuf});
    c.text = in.rest();
    return c;
}

std::string flags_text(uint32_t flags) {
    return "flags " + std::to_string(flags) + ": ";
}

// How a whole conversion ended: everything written, how far the input was
// consumed, and the error that ended it (0, EILSEQ, or EINVAL for a lead
// byte at the end).
struct conversion_end {
    std::string output;
    size_t consumed;
    int stop_error;
    bool operator==(const conversion_end &) const = default;
};

struct one_shot {
    call_result conversion;
    call_result flush;
};

one_shot convert_one_shot(const icv_test::module &m, icv_test::rules_for_flags rules_for,
                          uint32_t flags, const std::string &text) {
    handle cd(m, flags);
    const call_rules rules = rules_for(flags);
    one_shot shot{};
    shot.conversion = convert(m, cd.get(), text, ample_room(text.size()), rules);
    require(shot.conversion.error != E2BIG, "a one-shot conversion with ample room ran out of it");
    shot.flush =
        flush(m, cd.get(), flush_form::null_inbuf_with_room, ample_room(text.size()), rules);
    require(shot.flush.result == 0, "a flush with ample room failed");
    return shot;
}

conversion_end end_of(const one_shot &shot) {
    const int stop = shot.conversion.result == 0 ? 0 : shot.conversion.error;
    return {shot.conversion.output + shot.flush.output, shot.conversion.consumed, stop};
}

// A flush that finds too little room is retried with ample room, which must
// succeed: so the pending characters come out at the same point whatever
// room the steps give.
void flush_after_step(const icv_test::module &m, void *cd, const chunk_step &step, size_t room,
                      const call_rules &rules, std::string &output) {
    if (step.flush_with_room) {
        const call_result f = flush(m, cd, step.with_room_form, room, rules);
        output += f.output;
        if (f.result != 0) {
            const call_result retry =
                flush(m, cd, step.with_room_form, ROOM_FOR_ANY_CHARACTER, rules);
            require(retry.result == 0, "a flush with ample room after one without failed");
            output += retry.output;
        }
    }
    if (step.flush_without_output)
        flush(m, cd, step.without_output_form, 0, rules);
}

// Converts following the steps: each step's window is converted to its end
// with calls of the step's room, then flushed as the step says. A call that
// moves nothing gets room for any character next, and must move then. A
// window that ends inside a character leaves it to the next window, which
// then takes at least one byte more. So where the windows begin and end
// depends on the input alone; `ample` gives every call and flush ample room
// instead, which must change nothing.
conversion_end convert_in_chunks(const fuzzed_pair &pair, const conversion_case &c, bool ample) {
    const icv_test::module &m = pair.m;
    handle cd(m, c.flags);
    const call_rules rules = pair.rules(c.flags);
    const std::string_view text(c.text);
    const size_t n = text.size();
    conversion_end end{"", 0, 0};
    const size_t call_limit = 8 * n + 64;
    size_t calls = 0;
    size_t cut_bytes = 0;
    bool forced = false;
    for (size_t s = 0; end.consumed < n && end.stop_error == 0; ++s) {
        const chunk_step &step = c.steps[s % c.steps.size()];
        const size_t window = std::max(step.window, cut_bytes + 1);
        const size_t window_end = n - end.consumed <= window ? n : end.consumed + window;
        cut_bytes = 0;
        while (end.consumed < window_end) {
            require(++calls < call_limit, "the chunked conversion never ends");
            const size_t room = ample    ? ample_room(window_end - end.consumed)
                                : forced ? std::max(step.room, ROOM_FOR_ANY_CHARACTER)
                                         : step.room;
            const call_result o =
                convert(m, cd.get(), text.substr(end.consumed, window_end - end.consumed),
                        std::min(room, ample_room(window_end - end.consumed)), rules);
            end.output += o.output;
            end.consumed += o.consumed;
            const bool moved = o.consumed != 0 || !o.output.empty();
            if (o.result == 0 || o.error == E2BIG) {
                require(moved || !forced, "no progress with room for any character");
                forced = !moved;
                continue;
            }
            forced = false;
            if (o.error == EILSEQ || window_end == n)
                end.stop_error = o.error;
            else
                cut_bytes = window_end - end.consumed;
            break;
        }
        if (end.stop_error == 0)
            flush_after_step(m, cd.get(), step, ample ? ROOM_FOR_ANY_CHARACTER : step.room, rules,
                             end.output);
    }
    const call_result last =
        flush(m, cd.get(), flush_form::null_inbuf_with_room, ample_room(n), rules);
    require(last.result == 0, "the closing flush with ample room failed");
    end.output += last.output;
    const call_result again =
        flush(m, cd.get(), flush_form::null_inbuf_with_room, ample_room(n), rules);
    require(again.output.empty(), "a second flush wrote output again");
    return end;
}

std::string describe(const conversion_end &e) {
    return "consumed " + std::to_string(e.consumed) + ", error " + std::to_string(e.stop_error) +
           ", output [" + hex_bytes(e.output) + "]";
}

// One character as _icv_iconv converts it outside string mode.
struct character {
    size_t bytes;
    std::string output;
    int error; // 0; EILSEQ: illegal, unconverted; EINVAL: a lead byte ends the text
};

// A lead byte before an ASCII byte that is no trail is illegal on its own,
// and the ASCII byte a character of its own.
bool lead_stands_alone(const std::string &text, size_t lead_at) {
    const auto next = static_cast<unsigned char>(text[lead_at + 1]);
    return next < 0x80 && !icv_test::is_trail(next);
}

// Feeds the text a byte at a time (two for a lead byte) to learn where
// each character begins and what it becomes.
std::vector<character> characters_of(const icv_test::module &m, uint32_t flags,
                                     const std::string &text) {
    handle cd(m, flags);
    const call_rules rules = icv_test::big5hk_ucs4le_rules(flags);
    std::vector<character> chars;
    const std::string_view all(text);
    for (size_t pos = 0; pos < text.size();) {
        call_result o = convert(m, cd.get(), all.substr(pos, 1), ROOM_FOR_ANY_CHARACTER, rules);
        if (o.result != 0 && o.error == EINVAL) {
            if (pos + 1 == text.size()) {
                chars.push_back({1, "", EINVAL});
                break;
            }
            o = convert(m, cd.get(), all.substr(pos, 2), ROOM_FOR_ANY_CHARACTER, rules);
            if (o.result == 0 && lead_stands_alone(text, pos)) {
                // The two bytes were two characters; the ASCII one is read
                // on its own next.
                const call_result ascii =
                    convert(m, cd.get(), all.substr(pos + 1, 1), ROOM_FOR_ANY_CHARACTER, rules);
                chars.push_back({1, o.output.substr(0, o.output.size() - ascii.output.size()), 0});
                pos += 1;
                continue;
            }
        }
        if (o.result != 0) {
            require(o.error == EILSEQ, "a single character failed other than with EILSEQ");
            chars.push_back({0, "", EILSEQ});
            break;
        }
        chars.push_back({o.consumed, o.output, 0});
        pos += o.consumed;
    }
    return chars;
}

bool same_outcome(const string_result &a, const string_result &b) {
    return a.result == b.result && (a.result == 0 || a.error == b.error) &&
           a.in_left == b.in_left && a.output == b.output && a.room_left == b.room_left;
}

std::string describe(const string_result &s) {
    return "result " + std::to_string(static_cast<long long>(s.result)) + ", errno " +
           std::to_string(s.error) + ", input left " + std::to_string(s.in_left) + ", room left " +
           std::to_string(s.room_left) + ", output [" + hex_bytes(s.output) + "]";
}

// What string mode makes of the characters: a NUL ends the text (or is
// skipped), a lead byte at the end is illegal input, and running out of room
// with input left fails even when that input would write nothing.
string_result string_mode_model(const std::vector<character> &chars, const std::string &text,
                                uint32_t flags, size_t room) {
    const bool skip_nul = flags & FLAG_SKIP_NUL;
    const bool substitute = flags & FLAG_ILLEGAL_SUBST;
    const size_t n = text.size();
    string_result s{0, 0, n, "", room, true};
    size_t pos = 0;
    auto fail = [&](int error) {
        return string_result{icv_test::FAILED, error, n - pos, s.output, s.room_left, true};
    };
    if (n == 0)
        return s;
    if (room == 0)
        return fail(E2BIG);
    for (const character &ch : chars) {
        std::string run = ch.output;
        if (ch.error == EILSEQ)
            return fail(EILSEQ);
        if (ch.error == EINVAL) {
            if (!substitute)
                return fail(EINVAL);
            run = icv_test::ucs4le("?");
        } else if (ch.bytes == 1 && text[pos] == '\0') {
            if (!skip_nul) {
                s.in_left = n - pos;
                return s;
            }
            run.clear();
        }
        if (run.size() > s.room_left)
            return fail(E2BIG);
        s.output += run;
        s.room_left -= run.size();
        pos += ch.bytes;
        if (pos < n && s.room_left == 0)
            return fail(E2BIG);
    }
    s.in_left = 0;
    return s;
}

void check_string_conversion(const fuzzed_pair &pair, const conversion_case &c) {
    const icv_test::module &m = pair.m;
    const size_t room = c.ample_string_room ? ample_room(c.text.size()) : c.string_room;
    const string_result got = convert_string(m, c.text, c.flags, room);
    if (pair.string_mode_model) {
        const uint32_t string_flags = c.flags & (FLAG_SKIP_NUL | FLAG_ILLEGAL_SUBST);
        const string_result expected =
            string_mode_model(characters_of(m, string_flags, c.text), c.text, string_flags, room);
        require(same_outcome(got, expected),
                flags_text(c.flags) + "_icv_iconvstr gave " + describe(got) +
                    "; string mode of the characters is " + describe(expected));
    }
    if (pair.reference != nullptr) {
        const string_result other = convert_string(*pair.reference, c.text, c.flags, room);
        require(same_outcome(got, other), flags_text(c.flags) + "_icv_iconvstr gave " +
                                              describe(got) + "; the reference build gave " +
                                              describe(other));
    }
}

// What a flush between chunks changes: it writes out a sequence that
// composition or hex restoration holds, and puts encodings that keep state
// of their own back into their initial state: UTF-8's start of input, where
// a byte-order mark stands for no character, and the byte order of UTF-16
// and UTF-32, which a mark gives on input and which the output begins with.
// Where such flushes fall then changes the output.
bool flushes_change_output(const fuzzed_pair &pair, const conversion_case &c) {
    handle cd(pair.m, 0);
    const auto *st = static_cast<const generic_iconv_state *>(cd.get());
    const bool holds = st->compose_tab != nullptr || pair.rules(c.flags).restores_hex;
    const bool keeps_state =
        st->from_enc->save_udata != nullptr || st->to_enc->save_udata != nullptr;
    return std::any_of(c.steps.begin(), c.steps.end(), [&](const chunk_step &step) {
        return (holds && step.flush_with_room) ||
               (keeps_state && (step.flush_with_room || step.flush_without_output));
    });
}

void check_same_one_shot(const one_shot &a, const one_shot &b, uint32_t flags) {
    const call_result &x = a.conversion;
    const call_result &y = b.conversion;
    const bool same = x.result == y.result && x.error == y.error && x.consumed == y.consumed &&
                      x.output == y.output && a.flush.output == b.flush.output;
    require(same, flags_text(flags) + "one-shot gave " + describe(end_of(a)) +
                      "; the reference build gave " + describe(end_of(b)));
}

} // namespace

std::string check_conversion(const fuzzed_pair &pair, const uint8_t *data, size_t size) {
    try {
        const conversion_case c = parse_case(data, size);
        const one_shot shot = convert_one_shot(pair.m, pair.rules, c.flags, c.text);
        if (pair.reference != nullptr)
            check_same_one_shot(
                shot, convert_one_shot(*pair.reference, pair.rules, c.flags, c.text), c.flags);
        const conversion_end chunked = convert_in_chunks(pair, c, false);
        const conversion_end roomy = convert_in_chunks(pair, c, true);
        require(chunked == roomy, flags_text(c.flags) + "in chunks " + describe(chunked) +
                                      "; the same windows with ample room " + describe(roomy));
        if (!flushes_change_output(pair, c)) {
            const conversion_end whole = end_of(shot);
            require(chunked.output == whole.output && chunked.consumed == whole.consumed &&
                        chunked.stop_error == whole.stop_error,
                    flags_text(c.flags) + "in chunks " + describe(chunked) + "; one-shot " +
                        describe(whole));
        }
        check_string_conversion(pair, c);
        return "";
    } catch (const icv_test::violation &v) {
        return v.what();
    }
}

} // namespace icv_fuzz
