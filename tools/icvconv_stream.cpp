#include "tools/icvconv_stream.h"

#include <algorithm>
#include <cerrno>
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

// One read; -1 with errno on failure, 0 at the end of the input.
ssize_t read_some(int fd, char *buffer, size_t room_bytes) {
    while (true) {
        const ssize_t got = read(fd, buffer, room_bytes);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

} // namespace

stream_converter::stream_converter(icv_t cd, const codeset_pair &pair, output_target &out,
                                   size_t buffer_bytes, progress_meter &meter)
    : cd_(cd), pair_(pair), out_(out), meter_(meter), in_buffer_(buffer_bytes),
      out_buffer_(buffer_bytes) {}

int stream_converter::convert_chunk(char **in, size_t *in_left) {
    while (true) {
        char *out = out_buffer_.data();
        size_t out_left = out_buffer_.size();
        const int error = icv_conv(cd_, in, in_left, &out, &out_left) == CALL_FAILED ? errno : 0;
        const size_t produced = out_buffer_.size() - out_left;
        if (!out_.write_all(out_buffer_.data(), produced))
            return OUTPUT_FAILED;
        if (error != E2BIG)
            return error;
        // The output of one character is larger than the whole buffer.
        if (produced == 0)
            out_buffer_.resize(out_buffer_.size() * 2);
    }
}

// Appends to the held bytes until wanted_bytes are held or the input ends.
bool stream_converter::read_more(int fd, size_t wanted_bytes, bool *at_end) {
    if (in_buffer_.size() < wanted_bytes)
        in_buffer_.resize(wanted_bytes);
    while (held_bytes_ < wanted_bytes && !*at_end) {
        const ssize_t got =
            read_some(fd, in_buffer_.data() + held_bytes_, in_buffer_.size() - held_bytes_);
        if (got < 0)
            return false;
        *at_end = got == 0;
        held_bytes_ += static_cast<size_t>(got);
    }
    return true;
}

// A converter of the same pair that substitutes illegal input, given room
// for no more than its replacement character, consumes exactly the illegal
// sequence at the start of the held bytes: the smallest room that lets it
// consume anything is the replacement's size.
size_t stream_converter::illegal_sequence_length() const {
    icv_t probe = icv_open_attr(pair_.to.c_str(), pair_.from.c_str(),
                                static_cast<int>(ICV_FLAG_ILLEGAL_SUBST));
    if (probe == ICV_INVALID)
        return 1;
    const size_t available = std::min(held_bytes_, LONGEST_ILLEGAL_SEQUENCE);
    size_t length = 0;
    for (size_t room = 1; room <= LONGEST_REPLACEMENT && length == 0; ++room) {
        char out[LONGEST_REPLACEMENT];
        char *in = const_cast<char *>(in_buffer_.data());
        char *outp = out;
        size_t in_left = available;
        size_t out_left = room;
        icv_conv(probe, &in, &in_left, &outp, &out_left);
        length = available - in_left;
        icv_conv(probe, nullptr, nullptr, nullptr, nullptr);
    }
    icv_close(probe);
    return length != 0 ? length : 1;
}

void stream_converter::report_illegal(const std::string &name, int fd, bool at_end) {
    // A failed read only shortens what the message shows.
    read_more(fd, LONGEST_ILLEGAL_SEQUENCE, &at_end);
    std::string bytes;
    const size_t shown = std::min(held_bytes_, illegal_sequence_length());
    for (size_t i = 0; i < shown; ++i) {
        char hex[4];
        snprintf(hex, sizeof hex, "%s%02X", i ? " " : "",
                 static_cast<unsigned char>(in_buffer_[i]));
        bytes += hex;
    }
    fprintf(stderr, "icvconv: %s: illegal input sequence at byte %llu (%s)\n", name.c_str(),
            static_cast<unsigned long long>(held_offset_), bytes.c_str());
}

run_status stream_converter::report_output_failure() {
    meter_.finish();
    fprintf(stderr, "icvconv: %s: %s\n", out_.name().c_str(), strerror(errno));
    return run_status::trouble;
}

run_status stream_converter::convert(int fd, const std::string &name) {
    held_bytes_ = 0;
    held_offset_ = 0;
    const run_status status = convert_stream(fd, name);
    if (status == run_status::trouble && out_.failed())
        return status;
    if (convert_chunk(nullptr, nullptr) == OUTPUT_FAILED)
        return report_output_failure();
    return status;
}

run_status stream_converter::convert_stream(int fd, const std::string &name) {
    bool at_end = false;
    while (true) {
        // A character cut by the buffer's end that fills the whole buffer.
        if (held_bytes_ == in_buffer_.size())
            in_buffer_.resize(in_buffer_.size() * 2);
        if (!read_more(fd, held_bytes_ + 1, &at_end)) {
            meter_.finish();
            fprintf(stderr, "icvconv: %s: %s\n", name.c_str(), strerror(errno));
            return run_status::trouble;
        }
        char *in = in_buffer_.data();
        size_t in_left = held_bytes_;
        const int error = convert_chunk(&in, &in_left);
        const size_t consumed = held_bytes_ - in_left;
        memmove(in_buffer_.data(), in, in_left);
        held_bytes_ = in_left;
        held_offset_ += consumed;
        meter_.advance(consumed);

        if (error == OUTPUT_FAILED)
            return report_output_failure();
        if (error == EINVAL && at_end) {
            meter_.finish();
            fprintf(stderr, "icvconv: %s: incomplete character at end of input (byte %llu)\n",
                    name.c_str(), static_cast<unsigned long long>(held_offset_));
            return run_status::conversion_error;
        }
        if (error == EILSEQ) {
            meter_.finish();
            report_illegal(name, fd, at_end);
            return run_status::conversion_error;
        }
        if (error != 0 && error != EINVAL) {
            meter_.finish();
            fprintf(stderr, "icvconv: %s: %s\n", name.c_str(), strerror(error));
            return run_status::conversion_error;
        }
        if (at_end && held_bytes_ == 0)
            return run_status::success;
    }
}
