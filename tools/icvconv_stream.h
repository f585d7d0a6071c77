// Converts input streams of any size through one converter, in constant
// memory: the input is read into a fixed buffer, a character cut by the end
// of the buffer is carried over into the next read, and the output buffer is
// written out whenever the converter fills it.
#ifndef TOOLS_ICVCONV_STREAM_H
#define TOOLS_ICVCONV_STREAM_H

#include "framework/icv.h"
#include "tools/icvconv_output.h"
#include "tools/icvconv_progress.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// icvconv's exit statuses.
enum class run_status { success = 0, conversion_error = 1, trouble = 2 };

// The pair a converter serves, for a second converter that measures what
// the first one stopped at.
struct codeset_pair {
    std::string from;
    std::string to;
};

class stream_converter {
  public:
    stream_converter(icv_t cd, const codeset_pair &pair, output_target &out, size_t buffer_bytes,
                     progress_meter &meter);

    // Converts everything that fd holds, then flushes the converter, so that
    // the next input starts afresh. Problems are reported on standard error
    // under the input's name.
    run_status convert(int fd, const std::string &name);

  private:
    // Converts the bytes at *in (all of them when the converter does not
    // stop), or flushes when in is null, writing every byte of output.
    // Returns 0 or the errno that the converter stopped with, or
    // OUTPUT_FAILED.
    int convert_chunk(char **in, size_t *in_left);
    run_status convert_stream(int fd, const std::string &name);
    bool read_more(int fd, size_t wanted_bytes, bool *at_end);
    void report_illegal(const std::string &name, int fd, bool at_end);
    size_t illegal_sequence_length() const;
    run_status report_output_failure();

    static constexpr int OUTPUT_FAILED = -1;

    icv_t cd_;
    codeset_pair pair_;
    output_target &out_;
    progress_meter &meter_;
    std::vector<char> in_buffer_;
    std::vector<char> out_buffer_;
    size_t held_bytes_ = 0;    // input bytes at the start of in_buffer_ not yet converted
    uint64_t held_offset_ = 0; // offset in the input of in_buffer_[0]
};

#endif
