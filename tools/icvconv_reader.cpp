/*
 * Buffers input for a caller that takes bytes in uneven amounts. Unused bytes stay held in one
 * buffer; reading more shifts them to the front and appends behind them, so pointers into the
 * buffer do not survive a read. start() must come before each new input, as it resets the offsets.
 */
#include "tools/icvconv_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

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

} // namespace

void input_reader::start(const std::optional<input_range> &range) {
    range_ = range;
    start_ = 0;
    held_bytes_ = 0;
    held_offset_ = range ? range->begin : 0;
    read_offset_ = held_offset_;
}

// Plain reads from where fd stands, or positioned ones within the range.
ssize_t input_reader::read_input(int fd, char *buffer, size_t room_bytes) {
    if (!range_)
        return read_some(fd, buffer, room_bytes);
    // The inner min keeps the subtraction from wrapping: with end 100, offset 90 and room 64, 10
    // bytes are asked for; from 100 on, none, which reads as end of input.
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

// The held bytes move to the start of the buffer first.
bool input_reader::read_more(int fd, size_t wanted_bytes, bool *at_end) {
    memmove(buffer_.data(), data(), held_bytes_);
    start_ = 0;
    if (buffer_.size() < wanted_bytes)
        buffer_.resize(wanted_bytes);
    // Short reads are repeated; at the end of input this still succeeds with fewer than
    // wanted_bytes held.
    while (held_bytes_ < wanted_bytes && !*at_end) {
        const ssize_t got =
            read_input(fd, buffer_.data() + held_bytes_, buffer_.size() - held_bytes_);
        if (got < 0)
            return false;
        *at_end = got == 0;
        held_bytes_ += static_cast<size_t>(got);
    }
    return true;
}

bool input_reader::read_next(int fd, bool *at_end) {
    if (held_bytes_ == buffer_.size())
        buffer_.resize(buffer_.size() * 2);
    // One byte more suffices, though each read asks for all the free room.
    return read_more(fd, held_bytes_ + 1, at_end);
}

// bytes must not exceed held_bytes_, or the count wraps.
void input_reader::consume(size_t bytes) {
    start_ += bytes;
    held_bytes_ -= bytes;
    held_offset_ += bytes;
}
