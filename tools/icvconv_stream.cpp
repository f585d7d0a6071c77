#include "tools/icvconv_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t CALL_FAILED = static_cast<size_t>(-1);

constexpr uint32_t ILLEGAL_POLICY_FLAGS =
    ICV_FLAG_ILLEGAL_DROP | ICV_FLAG_ILLEGAL_SUBST | ICV_FLAG_ILLEGAL_TO_HEX;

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

// A length the converter reports about its last stop; 0 when it reports
// none.
size_t reported_length(icv_t cd, int request) {
    size_t length = 0;
    return icv_ctl(cd, request, &length) == 0 ? length : 0;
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
    : cd_(cd), settings_(settings), stop_flags_(settings.flags & ~ILLEGAL_POLICY_FLAGS), out_(out),
      meter_(meter), in_(settings.buffer_bytes), out_buffer_(settings.buffer_bytes),
      tally_(settings.source_form, settings.target_form) {
    int stop = settings.stop_at_unconvertible;
    icv_ctl(cd_, ICV_CTL_SET_NON_ID_STOP, &stop);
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

void stream_converter::set_flags(uint32_t flags) {
    int word = static_cast<int>(flags);
    icv_ctl(cd_, ICV_CTL_SET_FLAGS, &word);
}

// A call wrote `bytes` at the end of the pending output.
void stream_converter::add_output(size_t bytes) {
    tally_.count_output(out_buffer_.data() + out_used_, bytes);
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

int stream_converter::convert_chunk(char **in, size_t *in_left) {
    while (true) {
        char *out = out_buffer_.data() + out_used_;
        const size_t room = out_buffer_.size() - out_used_;
        size_t out_left = room;
        const size_t result = icv_conv(cd_, in, in_left, &out, &out_left);
        const int error = result == CALL_FAILED ? errno : 0;
        tally_.count_call(cd_, result);
        add_output(room - out_left);
        if (error == EILSEQ && settings_.stop_at_unconvertible) {
            lacking_length_ = reported_length(cd_, ICV_CTL_GET_NON_ID_LENGTH);
            if (lacking_length_ != 0)
                return UNCONVERTIBLE_FOUND;
        }
        if (error != E2BIG)
            return error;
        // The output of one character is larger than the whole buffer.
        const bool nothing_fits = out_used_ == 0;
        if (!make_room(nothing_fits ? out_buffer_.size() * 2 : out_buffer_.size()))
            return OUTPUT_FAILED;
    }
}

void stream_converter::consume_held(size_t bytes) {
    in_.consume(bytes);
    meter_.advance(bytes);
}

// A character cut off by the end of the held bytes stops the call (EINVAL)
// and waits for the next read; it is an error once the input ends.
int stream_converter::convert_held() {
    char *in = in_.data();
    size_t left = in_.held();
    const int error = convert_chunk(&in, &left);
    consume_held(in_.held() - left);
    if (error == 0 && in_.held() != 0)
        return EINVAL;
    return error;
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
        first_drop_ = in_.offset();
        set_flags(settings_.flags);
        return 0;
    }
    return EILSEQ;
}

// The converter says how long the sequence is; the bytes it shows are read
// on as far as that, and a failed read only shortens what it shows.
void stream_converter::report_illegal(const std::string &name, int fd, bool at_end) {
    const size_t length = std::max<size_t>(reported_length(cd_, ICV_CTL_GET_ILLEGAL_LENGTH), 1);
    in_.read_more(fd, length, &at_end);
    const std::string bytes = hex_bytes(in_.data(), std::min(in_.held(), length));
    say("icvconv: %s: illegal input sequence at byte %llu (%s)\n", name.c_str(),
        static_cast<unsigned long long>(in_.offset()), bytes.c_str());
}

// Read once the input's first bytes are held.
void stream_converter::note_reading_form() {
    reading_form_ = settings_.source_form;
    if (reading_form_ == nullptr || in_.offset() != 0)
        return;
    const char *name =
        read_on_as(*reading_form_, reinterpret_cast<const unsigned char *>(in_.data()), in_.held());
    if (name != nullptr)
        reading_form_ = codeset_named(name);
}

void stream_converter::report_lacking(const std::string &name) {
    const std::string bytes = hex_bytes(in_.data(), lacking_length_);
    const uint32_t c = code_point_of(
        *reading_form_, reinterpret_cast<const unsigned char *>(in_.data()), lacking_length_);
    say("icvconv: %s: U+%04X, which %s lacks, at byte %llu (%s)\n", name.c_str(), c,
        settings_.target_name.c_str(), static_cast<unsigned long long>(in_.offset()),
        bytes.c_str());
}

run_status stream_converter::report_output_failure() {
    meter_.finish();
    say("icvconv: %s: %s\n", out_.name().c_str(), strerror(errno));
    return run_status::trouble;
}

run_status stream_converter::convert(int fd, const std::string &name) {
    in_.start(std::nullopt);
    const run_status status = convert_input(fd, name);
    if (first_drop_ && !(status == run_status::trouble && out_.failed()))
        report_drop(name, *first_drop_);
    return status;
}

run_status stream_converter::convert_piece(int fd, const input_range &range,
                                           const std::string &name, std::string *messages) {
    in_.start(range);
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

// Converts one input, or one piece of one, and flushes the converter, which
// forgets its substitutions: they are counted first.
run_status stream_converter::convert_input(int fd, const std::string &name) {
    first_drop_.reset();
    if (settings_.watch != illegal_watch::none)
        set_flags(stop_flags_);
    const run_status status = convert_stream(fd, name);
    tally_.count_substitutions(cd_);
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
    for (bool first = true;; first = false) {
        if (need_input && !in_.read_next(fd, &at_end)) {
            meter_.finish();
            say("icvconv: %s: %s\n", name.c_str(), strerror(errno));
            return run_status::unreadable_input;
        }
        if (first)
            note_reading_form();
        int error = convert_held();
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
                static_cast<unsigned long long>(in_.offset()));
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
        if (at_end && in_.held() == 0)
            return run_status::success;
        need_input = in_.held() == 0 || error == EINVAL;
    }
}
