#include "tools/icvconv_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr size_t CALL_FAILED = static_cast<size_t>(-1);
// The converter reports where illegal input starts but not how long it is.
// No encoding's illegal sequence is longer than this, nor its replacement
// character.
constexpr size_t LONGEST_ILLEGAL_SEQUENCE = 16;
constexpr size_t LONGEST_REPLACEMENT = 16;
// The most output one byte of input can give: a character reads at least
// one byte and writes at most 24 target characters of at most 4 bytes, and
// a call may first write what the converter held from the call before (a
// run of at most 144 characters).
constexpr size_t OUTPUT_PER_INPUT_BYTE_MAX = 24 * 4;
constexpr size_t HELD_OUTPUT_MAX = 144 * 4;
// The smallest output buffer that lets a call convert a few characters with
// room for the most they can give.
constexpr size_t COUNTING_OUTPUT_MIN = 4096;

constexpr size_t UCS4_CHARACTER_BYTES = 4;

constexpr uint32_t ILLEGAL_POLICY_FLAGS =
    ICV_FLAG_ILLEGAL_DROP | ICV_FLAG_ILLEGAL_SUBST | ICV_FLAG_ILLEGAL_TO_HEX;

// One read; -1 with errno on failure, 0 at the end of the input.
ssize_t read_some(int fd, char *buffer, size_t room_bytes) {
    while (true) {
        const ssize_t got = read(fd, buffer, room_bytes);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

ssize_t read_some_at(int fd, char *buffer, size_t room_bytes, uint64_t offset) {
    while (true) {
        const ssize_t got = pread(fd, buffer, room_bytes, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

// Converts the bytes for the state they leave in cd alone; false when cd
// stops on them.
bool feed_uncounted(icv_t cd, char *data, size_t bytes) {
    char out[64];
    char *outp = out;
    size_t out_left = sizeof out;
    return icv_conv(cd, &data, &bytes, &outp, &out_left) != CALL_FAILED;
}

// A converter that has read nothing takes a byte-order mark for no
// character, where one read further on is a character that the target may
// lack: a space, which every pair converts as itself and which holds nothing
// back, puts the converter past the start.
void leave_the_start(icv_t cd) {
    char space[] = " ";
    feed_uncounted(cd, space, 1);
}

// The code point of the well-formed character of the n bytes, which a
// converter has read, in the source's form.
uint32_t code_point_of(const unicode_form &form, const unsigned char *p, size_t n) {
    if (form.unit_bytes == UCS4_CHARACTER_BYTES)
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    uint32_t c = n == 1 ? p[0] : p[0] & (0x7F >> n);
    for (size_t i = 1; i < n; ++i)
        c = c << 6 | (p[i] & 0x3F);
    return c;
}

// The n bytes in hex, as the messages about a sequence show them.
std::string hex_bytes(const char *data, size_t n) {
    std::string bytes;
    for (size_t i = 0; i < n; ++i) {
        char hex[4];
        snprintf(hex, sizeof hex, "%s%02X", i ? " " : "", static_cast<unsigned char>(data[i]));
        bytes += hex;
    }
    return bytes;
}

// The start of the last character of the n bytes (an illegal sequence's
// last lead byte counts as one).
size_t last_character_start(const unicode_form &form, const char *data, size_t n) {
    if (form.unit_bytes != 0)
        return n >= form.unit_bytes ? n - form.unit_bytes : n;
    size_t at = n;
    while (at > 0 && (static_cast<unsigned char>(data[at - 1]) & 0xC0) == 0x80 && n - at < 3)
        --at;
    return at > 0 ? at - 1 : n;
}

} // namespace

int exit_status(run_status status) {
    switch (status) {
    case run_status::success:
        return 0;
    case run_status::unreadable_input:
    case run_status::conversion_error:
        return 1;
    case run_status::trouble:
        break;
    }
    return 2;
}

run_status worse(run_status a, run_status b) {
    return std::max(a, b);
}

stream_converter::stream_converter(icv_t cd, const stream_settings &settings, output_sink &out,
                                   progress_meter &meter)
    : cd_(cd), settings_(settings), stop_flags_(settings.flags & ~ILLEGAL_POLICY_FLAGS),
      current_flags_(settings.flags), out_(out), meter_(meter), in_buffer_(settings.buffer_bytes),
      out_buffer_(settings.buffer_bytes) {
    if (settings.target_form != nullptr)
        replacement_characters_.emplace(settings.target_form->replacement_character,
                                        settings.target_form->unit_bytes);
}

stream_converter::~stream_converter() {
    if (counter_ != nullptr && counter_ != ICV_INVALID)
        icv_close(counter_);
}

conversion_tally stream_converter::tally() const {
    conversion_tally tally = tally_;
    if (replacement_characters_)
        tally.replacement_characters = replacement_characters_->count();
    tally.replacement_characters += later_replacement_characters_;
    return tally;
}

void stream_converter::add_tally(const conversion_tally &later) {
    later_replacement_characters_ += later.replacement_characters;
    if (settings_.watch == illegal_watch::count_substitutions) {
        tally_.substituted += later.substituted;
        tally_.substituted_at_least |= later.substituted_at_least;
        if (later.substituted_at_least)
            settings_.watch = illegal_watch::none;
    }
    tally_.non_identical_bytes += later.non_identical_bytes;
    tally_.non_identical_at_least |= later.non_identical_at_least;
}

void stream_converter::say(const char *format, ...) {
    va_list args;
    va_start(args, format);
    if (messages_ == nullptr) {
        vfprintf(stderr, format, args);
        va_end(args);
        return;
    }
    va_list again;
    va_copy(again, args);
    const int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        const size_t start = messages_->size();
        messages_->resize(start + static_cast<size_t>(length) + 1);
        vsnprintf(messages_->data() + start, static_cast<size_t>(length) + 1, format, again);
        messages_->pop_back();
    }
    va_end(again);
}

// Plain reads from where fd stands, or positioned ones within the range.
ssize_t stream_converter::read_input(int fd, char *buffer, size_t room_bytes) {
    if (!range_)
        return read_some(fd, buffer, room_bytes);
    if (range_->end)
        room_bytes = static_cast<size_t>(
            std::min<uint64_t>(room_bytes, *range_->end - std::min(*range_->end, read_offset_)));
    if (room_bytes == 0)
        return 0;
    const ssize_t got = read_some_at(fd, buffer, room_bytes, read_offset_);
    if (got > 0)
        read_offset_ += static_cast<uint64_t>(got);
    return got;
}

void stream_converter::set_flags(uint32_t flags) {
    int word = static_cast<int>(flags);
    icv_ctl(cd_, ICV_CTL_SET_FLAGS, &word);
    current_flags_ = flags;
}

// A call wrote `bytes` at the end of the pending output.
void stream_converter::add_output(size_t bytes) {
    if (replacement_characters_)
        replacement_characters_->feed(out_buffer_.data() + out_used_, bytes);
    out_used_ += bytes;
}

bool stream_converter::write_pending() {
    const bool written = out_.write_buffer(out_buffer_, out_used_);
    out_used_ = 0;
    return written;
}

// Makes room for at least `bytes` after the pending output.
bool stream_converter::make_room(size_t bytes) {
    if (out_buffer_.size() - out_used_ >= bytes)
        return true;
    if (!write_pending())
        return false;
    if (out_buffer_.size() < bytes)
        out_buffer_.resize(bytes);
    return true;
}

// A call that fails does not say how much of its input was converted as
// something else. The held bytes are offered in whole characters with room
// for all they can give, so that calls do not fail on the buffers; a call
// that stops at illegal input has its input counted again by a converter of
// its own.
void stream_converter::count_call(size_t result, const char *input, size_t consumed) {
    if (settings_.source_form == nullptr)
        return;
    if (result != CALL_FAILED)
        tally_.non_identical_bytes += result;
    else if (consumed != 0)
        recount(input, consumed, held_offset_ + static_cast<uint64_t>(input - held_data()));
    remember_consumed(input, consumed);
}

void stream_converter::remember_consumed(const char *input, size_t consumed) {
    if (consumed == 0)
        return;
    if (consumed >= CONSUMED_TAIL_MAX) {
        consumed_tail_.assign(input + consumed - CONSUMED_TAIL_MAX, CONSUMED_TAIL_MAX);
        return;
    }
    consumed_tail_.append(input, consumed);
    if (consumed_tail_.size() > CONSUMED_TAIL_MAX)
        consumed_tail_.erase(0, consumed_tail_.size() - CONSUMED_TAIL_MAX);
}

// The counting converter is put where the converter stood before the failed
// call: past the start of the input, and holding what the last character
// read leaves held (a letter waiting for its mark). What a composing pair
// holds depends on that character alone, since every sequence it composes
// is a letter and the mark after it. The converter is opened on first use,
// with the current flags; false when it cannot be.
bool stream_converter::prime_counter(uint64_t offset) {
    if (counter_ == nullptr) {
        counter_ = icv_open_attr(settings_.pair.to.c_str(), settings_.pair.from.c_str(),
                                 static_cast<int>(current_flags_));
        counter_output_.resize(COUNTING_OUTPUT_MIN);
    }
    if (counter_ == ICV_INVALID)
        return false;
    int word = static_cast<int>(current_flags_);
    icv_ctl(counter_, ICV_CTL_SET_FLAGS, &word);
    icv_conv(counter_, nullptr, nullptr, nullptr, nullptr);
    if (offset == 0)
        return true;
    leave_the_start(counter_);
    const size_t last =
        last_character_start(*settings_.source_form, consumed_tail_.data(), consumed_tail_.size());
    std::string character = consumed_tail_.substr(last);
    if (!character.empty() && !feed_uncounted(counter_, character.data(), character.size())) {
        icv_conv(counter_, nullptr, nullptr, nullptr, nullptr);
        leave_the_start(counter_);
    }
    return true;
}

// Converts again input that a failed call consumed, with the flags of that
// call, into a buffer of its own. Its count may differ from the failed
// call's only where that call began inside a hex sequence.
void stream_converter::recount(const char *input, size_t bytes, uint64_t offset) {
    if (!prime_counter(offset)) {
        tally_.non_identical_at_least = true;
        return;
    }
    char *in = const_cast<char *>(input);
    size_t left = bytes;
    while (left != 0) {
        const size_t slice = slice_length(in, left, counter_output_.size());
        size_t slice_left = slice;
        char *out = counter_output_.data();
        size_t out_left = counter_output_.size();
        const size_t result = icv_conv(counter_, &in, &slice_left, &out, &out_left);
        if (result == CALL_FAILED) {
            tally_.non_identical_at_least = true;
            return;
        }
        tally_.non_identical_bytes += result;
        left -= slice;
    }
}

// Finds the first character that the target lacks in input that one call
// converted, dropping it: the input is offered again to the counting
// converter, put where the converter stood before the call, in calls that
// each convert one character (the shortest input that it consumes), until
// one counts a character the target lacks.
std::optional<stream_converter::lacking_character>
stream_converter::find_lacking(const char *input, size_t bytes, uint64_t offset) {
    if (!prime_counter(offset))
        return std::nullopt;
    size_t at = 0;
    size_t written = 0;
    size_t length = 1;
    while (at + length <= bytes) {
        char *in = const_cast<char *>(input) + at;
        size_t left = length;
        char *out = counter_output_.data();
        size_t out_left = counter_output_.size();
        const size_t result = icv_conv(counter_, &in, &left, &out, &out_left);
        const size_t consumed = length - left;
        if (result == CALL_FAILED && !(errno == EINVAL && consumed == 0))
            return std::nullopt;
        if (consumed == 0) {
            ++length;
            continue;
        }
        written += counter_output_.size() - out_left;
        if (result != 0)
            return lacking_character{at, consumed, written};
        at += consumed;
        length = 1;
    }
    return std::nullopt;
}

int stream_converter::convert_chunk(char **in, size_t *in_left) {
    while (true) {
        char *out = out_buffer_.data() + out_used_;
        const size_t room = out_buffer_.size() - out_used_;
        size_t out_left = room;
        const size_t offered = in_left != nullptr ? *in_left : 0;
        const char *input = in != nullptr ? *in : nullptr;
        const size_t result = icv_conv(cd_, in, in_left, &out, &out_left);
        const int error = result == CALL_FAILED ? errno : 0;
        if (settings_.stop_at_unconvertible && result != CALL_FAILED && result != 0) {
            const uint64_t offset = held_offset_ + static_cast<uint64_t>(input - held_data());
            const auto lacking = find_lacking(input, offered - *in_left, offset);
            if (lacking) {
                add_output(lacking->output_before);
                *in = const_cast<char *>(input) + lacking->offset;
                *in_left = offered - lacking->offset;
                lacking_length_ = lacking->length;
                return UNCONVERTIBLE_FOUND;
            }
        }
        count_call(result, input, offered - (in_left != nullptr ? *in_left : 0));
        add_output(room - out_left);
        if (error != E2BIG)
            return error;
        // The output of one character is larger than the whole buffer.
        const bool nothing_fits = out_used_ == 0;
        if (!make_room(nothing_fits ? out_buffer_.size() * 2 : out_buffer_.size()))
            return OUTPUT_FAILED;
    }
}

// While the count of input the target lacks is kept, a call gets no more
// input than its output room holds whatever that input gives.
size_t stream_converter::slice_length(const char *data, size_t left, size_t room) const {
    if (settings_.source_form == nullptr)
        return left;
    const size_t most =
        room > HELD_OUTPUT_MAX
            ? std::max<size_t>((room - HELD_OUTPUT_MAX) / OUTPUT_PER_INPUT_BYTE_MAX, 1)
            : 1;
    if (left <= most)
        return left;
    const size_t whole = settings_.source_form->whole_characters(data, most);
    return whole != 0 ? whole : most;
}

void stream_converter::consume_held(size_t bytes) {
    start_ += bytes;
    held_bytes_ -= bytes;
    held_offset_ += bytes;
    meter_.advance(bytes);
}

// A character cut off by the end of the held bytes is held back for the
// next read while the count of input the target lacks is kept, so that the
// call does not fail on it; it is an error (EINVAL) once the input ends.
int stream_converter::convert_held(bool at_end) {
    char *data = held_data();
    size_t offered = held_bytes_;
    if (settings_.source_form != nullptr && !at_end)
        offered = settings_.source_form->whole_characters(data, held_bytes_);
    char *in = data;
    size_t left = offered;
    int error = 0;
    while (left != 0 && error == 0) {
        if (settings_.source_form != nullptr && !make_room(COUNTING_OUTPUT_MIN))
            return OUTPUT_FAILED;
        const size_t slice = slice_length(in, left, out_buffer_.size() - out_used_);
        size_t slice_left = slice;
        error = convert_chunk(&in, &slice_left);
        left -= slice - slice_left;
    }
    consume_held(offered - left);
    if (error == 0 && held_bytes_ != 0)
        return EINVAL;
    return error;
}

// Under illegal_watch::count_substitutions: lets the converter's own policy
// replace the illegal sequence at the start of the held bytes, with room for
// exactly one replacement, so that each one is counted. What the converter
// held from before goes out first when it comes without input.
int stream_converter::substitute_one() {
    if (substitution_room_ == 0)
        substitution_room_ = probe_illegal_sequence().replacement_room;
    set_flags(settings_.flags);
    for (size_t room = substitution_room_; room <= LONGEST_REPLACEMENT;) {
        if (!make_room(room))
            return OUTPUT_FAILED;
        char *in = held_data();
        size_t in_left = held_bytes_;
        char *out = out_buffer_.data() + out_used_;
        size_t out_left = room;
        const size_t result = icv_conv(cd_, &in, &in_left, &out, &out_left);
        const size_t consumed = held_bytes_ - in_left;
        count_call(result, held_data(), consumed);
        const size_t produced = room - out_left;
        add_output(produced);
        consume_held(consumed);
        if (consumed != 0) {
            ++tally_.substituted;
            set_flags(stop_flags_);
            return 0;
        }
        if (produced == 0)
            ++room;
    }
    // No room up to the largest replacement took one: the policy goes on
    // alone, uncounted.
    settings_.watch = illegal_watch::none;
    tally_.substituted_at_least = true;
    return 0;
}

// What the watch makes of illegal input that the converter stopped at:
// 0 when the conversion goes on, EILSEQ when the stop stands.
int stream_converter::go_on_after_illegal() {
    switch (settings_.watch) {
    case illegal_watch::none:
        return EILSEQ;
    case illegal_watch::note_drop:
        // The first drop is all the exit status needs; the converter's
        // policy does the rest of this input alone.
        first_drop_ = held_offset_;
        set_flags(settings_.flags);
        return 0;
    case illegal_watch::count_substitutions:
        return substitute_one();
    }
    return EILSEQ;
}

// Appends to the held bytes, moved to the start of the buffer, until
// wanted_bytes are held or the input ends.
bool stream_converter::read_more(int fd, size_t wanted_bytes, bool *at_end) {
    memmove(in_buffer_.data(), held_data(), held_bytes_);
    start_ = 0;
    if (in_buffer_.size() < wanted_bytes)
        in_buffer_.resize(wanted_bytes);
    while (held_bytes_ < wanted_bytes && !*at_end) {
        const ssize_t got =
            read_input(fd, in_buffer_.data() + held_bytes_, in_buffer_.size() - held_bytes_);
        if (got < 0)
            return false;
        *at_end = got == 0;
        held_bytes_ += static_cast<size_t>(got);
    }
    return true;
}

// A new converter of the same pair that substitutes illegal input, given
// room for no more than its replacement character, consumes exactly the
// illegal sequence at the start of the held bytes: the smallest room that
// lets it consume anything is the replacement's size.
stream_converter::illegal_probe stream_converter::probe_illegal_sequence() {
    icv_t probe = icv_open_attr(settings_.pair.to.c_str(), settings_.pair.from.c_str(),
                                static_cast<int>(ICV_FLAG_ILLEGAL_SUBST));
    if (probe == ICV_INVALID)
        return {1, 1};
    const size_t available = std::min(held_bytes_, LONGEST_ILLEGAL_SEQUENCE);
    for (size_t room = 1; room <= LONGEST_REPLACEMENT; ++room) {
        char out[LONGEST_REPLACEMENT];
        char *in = held_data();
        char *outp = out;
        size_t in_left = available;
        size_t out_left = room;
        icv_conv(probe, &in, &in_left, &outp, &out_left);
        icv_conv(probe, nullptr, nullptr, nullptr, nullptr);
        if (in_left != available) {
            icv_close(probe);
            return {available - in_left, room};
        }
    }
    icv_close(probe);
    return {1, 1};
}

void stream_converter::report_illegal(const std::string &name, int fd, bool at_end) {
    // A failed read only shortens what the message shows.
    read_more(fd, LONGEST_ILLEGAL_SEQUENCE, &at_end);
    const std::string bytes =
        hex_bytes(held_data(), std::min(held_bytes_, probe_illegal_sequence().sequence_length));
    say("icvconv: %s: illegal input sequence at byte %llu (%s)\n", name.c_str(),
        static_cast<unsigned long long>(held_offset_), bytes.c_str());
}

void stream_converter::report_lacking(const std::string &name) {
    const std::string bytes = hex_bytes(held_data(), lacking_length_);
    const uint32_t c =
        code_point_of(*settings_.source_form, reinterpret_cast<const unsigned char *>(held_data()),
                      lacking_length_);
    say("icvconv: %s: U+%04X, which %s lacks, at byte %llu (%s)\n", name.c_str(), c,
        settings_.target_name.c_str(), static_cast<unsigned long long>(held_offset_),
        bytes.c_str());
}

run_status stream_converter::report_output_failure() {
    meter_.finish();
    say("icvconv: %s: %s\n", out_.name().c_str(), strerror(errno));
    return run_status::trouble;
}

run_status stream_converter::convert(int fd, const std::string &name) {
    range_.reset();
    held_offset_ = 0;
    const run_status status = convert_input(fd, name);
    if (first_drop_ && !(status == run_status::trouble && out_.failed()))
        report_drop(name, *first_drop_);
    return status;
}

run_status stream_converter::convert_piece(int fd, const input_range &range,
                                           const std::string &name, std::string *messages) {
    range_ = range;
    read_offset_ = range.begin;
    held_offset_ = range.begin;
    messages_ = messages;
    const run_status status = convert_input(fd, name);
    messages_ = nullptr;
    return status;
}

void stream_converter::report_drop(const std::string &name, uint64_t offset) {
    dropped_ = true;
    if (!settings_.silent)
        say("icvconv: %s: illegal input dropped, the first at byte %llu\n", name.c_str(),
            static_cast<unsigned long long>(offset));
}

// Converts one input, or one piece of one, and flushes the converter.
run_status stream_converter::convert_input(int fd, const std::string &name) {
    start_ = 0;
    held_bytes_ = 0;
    consumed_tail_.clear();
    first_drop_.reset();
    if (settings_.watch != illegal_watch::none)
        set_flags(stop_flags_);
    const run_status status = convert_stream(fd, name);
    if (status == run_status::trouble && out_.failed())
        return status;
    if (convert_chunk(nullptr, nullptr) == OUTPUT_FAILED || !write_pending())
        return report_output_failure();
    return status;
}

// Reads only when the held bytes are used up or end in a character cut off:
// after illegal input that the watch lets go on, the held bytes convert on.
run_status stream_converter::convert_stream(int fd, const std::string &name) {
    bool at_end = false;
    bool need_input = true;
    while (true) {
        if (need_input) {
            // A character cut by the buffer's end that fills the whole
            // buffer.
            if (held_bytes_ == in_buffer_.size())
                in_buffer_.resize(in_buffer_.size() * 2);
            if (!read_more(fd, held_bytes_ + 1, &at_end)) {
                meter_.finish();
                say("icvconv: %s: %s\n", name.c_str(), strerror(errno));
                return run_status::unreadable_input;
            }
        }
        int error = convert_held(at_end);
        if (error == EILSEQ)
            error = go_on_after_illegal();
        // What was converted before an error goes out before its message,
        // and a failure to write it is the one reported.
        const bool stops = error != 0 && !(error == EINVAL && !at_end);
        if (error == OUTPUT_FAILED || (stops && !write_pending()))
            return report_output_failure();
        if (error == EINVAL && at_end) {
            meter_.finish();
            say("icvconv: %s: incomplete character at end of input (byte %llu)\n", name.c_str(),
                static_cast<unsigned long long>(held_offset_));
            return run_status::conversion_error;
        }
        if (error == EILSEQ) {
            meter_.finish();
            report_illegal(name, fd, at_end);
            return run_status::conversion_error;
        }
        if (error == UNCONVERTIBLE_FOUND) {
            meter_.finish();
            report_lacking(name);
            return run_status::conversion_error;
        }
        if (error != 0 && error != EINVAL) {
            meter_.finish();
            say("icvconv: %s: %s\n", name.c_str(), strerror(error));
            return run_status::conversion_error;
        }
        if (at_end && held_bytes_ == 0)
            return run_status::success;
        need_input = held_bytes_ == 0 || error == EINVAL;
    }
}
