// The input side of icvconv's conversion: the bytes read from an input and
// not yet converted, held in a buffer that grows only for a character longer
// than itself, with their offset in the input. Reads come from where the
// descriptor stands, or from a range of a regular file (one piece of an
// input converted in pieces).
#ifndef TOOLS_ICVCONV_READER_H
#define TOOLS_ICVCONV_READER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sys/types.h>
#include <vector>

// The bytes of a regular file from begin up to end, or up to the end of the
// file when there is no end.
struct input_range {
    uint64_t begin = 0;
    std::optional<uint64_t> end;
};

class input_reader {
  public:
    explicit input_reader(size_t buffer_bytes) : buffer_(buffer_bytes) {}

    // Starts an input: everything fd gives from where it stands, or the
    // range, with offsets counted from the start of the file.
    void start(const std::optional<input_range> &range);

    // Appends to the held bytes until wanted_bytes are held or the input
    // ends (*at_end); false with errno when a read fails.
    bool read_more(int fd, size_t wanted_bytes, bool *at_end);
    // Reads at least one byte more, first making room for it when the held
    // bytes fill the buffer (a character cut by the buffer's end).
    bool read_next(int fd, bool *at_end);

    char *data() { return buffer_.data() + start_; }
    size_t held() const { return held_bytes_; }
    uint64_t offset() const { return held_offset_; } // of the first held byte
    void consume(size_t bytes);

  private:
    ssize_t read_input(int fd, char *buffer, size_t room_bytes);

    std::vector<char> buffer_;
    size_t start_ = 0;         // where the held bytes begin in buffer_
    size_t held_bytes_ = 0;    // read and not yet converted
    uint64_t held_offset_ = 0; // in the input, of the first held byte
    std::optional<input_range> range_;
    uint64_t read_offset_ = 0; // of the next positioned read
};

#endif
