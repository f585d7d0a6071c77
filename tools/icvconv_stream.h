// Converts input streams of any size through one converter, in constant
// memory: the input is read into a fixed buffer, a character cut by the end
// of the buffer is carried over into the next read, and the output buffer is
// written out whenever it fills up and at the end of each input.
#ifndef TOOLS_ICVCONV_STREAM_H
#define TOOLS_ICVCONV_STREAM_H

#include "framework/icv.h"
#include "tools/icvconv_output.h"
#include "tools/icvconv_progress.h"
#include "tools/icvconv_tally.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How a run ends, from best to worst. An input that cannot be read is
// reported and the run goes on with the next one; the others end the run.
enum class run_status { success, unreadable_input, conversion_error, trouble };

// icvconv's exit status for each: 0, 1, 1 and 2.
int exit_status(run_status status);
run_status worse(run_status a, run_status b);

// The pair a converter serves (the names without suffixes), for a second
// converter that measures what the first one stopped at.
struct codeset_pair {
    std::string from;
    std::string to;
};

// What icvconv watches for besides what the converter's own policy does
// with illegal input.
enum class illegal_watch {
    none,
    // Where each input first had illegal input dropped: the exit status
    // says that something was.
    note_drop,
    // How many illegal sequences the replacement character took the place
    // of.
    count_substitutions,
};

struct stream_settings {
    codeset_pair pair;
    uint32_t flags = 0; // the converter's behaviour flags
    illegal_watch watch = illegal_watch::none;
    // The source's form when its characters may be missing from the
    // target: their count is kept.
    const unicode_form *source_form = nullptr;
    // The target's form when U+FFFD in it stands for codes of the source
    // that the table maps to it: their count is kept.
    const unicode_form *target_form = nullptr;
    size_t buffer_bytes = 0;
    bool silent = false; // no warnings
};

class stream_converter {
  public:
    stream_converter(icv_t cd, const stream_settings &settings, output_target &out,
                     progress_meter &meter);
    ~stream_converter();
    stream_converter(const stream_converter &) = delete;
    stream_converter &operator=(const stream_converter &) = delete;

    // Converts everything that fd holds, then flushes the converter, so that
    // the next input starts afresh. Problems are reported on standard error
    // under the input's name.
    run_status convert(int fd, const std::string &name);

    // What the inputs so far held that did not come through as themselves.
    conversion_tally tally() const;
    // Whether illegal input was dropped under illegal_watch::note_drop.
    bool dropped() const { return dropped_; }

  private:
    // Converts the bytes at *in (all of them when the converter does not
    // stop), or flushes when in is null, writing every byte of output.
    // Returns 0 or the errno that the converter stopped with, or
    // OUTPUT_FAILED.
    int convert_chunk(char **in, size_t *in_left);
    // Converts the held bytes as far as they go, keeping what is left.
    int convert_held(bool at_end);
    char *held_data() { return in_buffer_.data() + start_; }
    void consume_held(size_t bytes);
    size_t slice_length(const char *data, size_t left, size_t room) const;
    void add_output(size_t bytes);
    bool write_pending();
    bool make_room(size_t bytes);
    void count_call(size_t result, const char *input, size_t consumed);
    void recount(const char *input, size_t bytes);
    void set_flags(uint32_t flags);
    int go_on_after_illegal();
    int substitute_one();
    run_status convert_stream(int fd, const std::string &name);
    bool read_more(int fd, size_t wanted_bytes, bool *at_end);
    void report_illegal(const std::string &name, int fd, bool at_end);
    struct illegal_probe {
        size_t sequence_length;
        size_t replacement_room;
    };
    illegal_probe probe_illegal_sequence();
    run_status report_output_failure();

    static constexpr int OUTPUT_FAILED = -1;

    icv_t cd_;
    stream_settings settings_;
    uint32_t stop_flags_;     // the flags with no illegal-input policy
    uint32_t current_flags_;  // the converter's flags now
    icv_t counter_ = nullptr; // counts again what a failed call converted
    std::vector<char> counter_output_;
    output_target &out_;
    progress_meter &meter_;
    std::vector<char> in_buffer_;
    std::vector<char> out_buffer_;
    size_t start_ = 0;                   // where the held bytes begin in in_buffer_
    size_t held_bytes_ = 0;              // input bytes read and not yet converted
    uint64_t held_offset_ = 0;           // offset in the input of the first held byte
    size_t out_used_ = 0;                // output at the start of out_buffer_ not yet written
    std::optional<uint64_t> first_drop_; // in the current input
    bool dropped_ = false;
    size_t substitution_room_ = 0; // the output room one replacement needs; 0 until probed
    std::optional<pattern_counter> replacement_characters_;
    conversion_tally tally_;
};

#endif
