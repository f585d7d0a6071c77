// Reads a fuzz input front to back; past its end every byte reads as 0, so
// any input, however short, is a complete case.
#ifndef TESTS_FUZZ_BYTE_READER_H
#define TESTS_FUZZ_BYTE_READER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace icv_fuzz {

class byte_reader {
  public:
    byte_reader(const uint8_t *data, size_t size) : data_(data), left_(size) {}

    bool empty() const { return left_ == 0; }

    uint8_t next() {
        if (left_ == 0)
            return 0;
        --left_;
        return *data_++;
    }

    uint16_t next_u16() {
        const uint16_t low = next();
        return static_cast<uint16_t>(low | next() << 8);
    }

    uint32_t next_u32() {
        const uint32_t low = next_u16();
        return low | static_cast<uint32_t>(next_u16()) << 16;
    }

    // The next `n` bytes, or as many as are left.
    std::string take(size_t n) {
        if (n > left_)
            n = left_;
        std::string bytes(reinterpret_cast<const char *>(data_), n);
        data_ += n;
        left_ -= n;
        return bytes;
    }

    std::string rest() { return take(left_); }

  private:
    const uint8_t *data_;
    size_t left_;
};

} // namespace icv_fuzz

#endif
