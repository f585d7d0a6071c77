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
#include <sys/types.h>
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

// The bytes of a regular file from begin up to end, or up to the end of the
// file when there is no end.
struct input_range {
    uint64_t begin = 0;
    std::optional<uint64_t> end;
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
    // --unconvertible=stop: the converter drops what the target lacks, and
    // the conversion stops at the first such character as at illegal input.
    bool stop_at_unconvertible = false;
    std::string target_name; // canonical, for messages
};

class stream_converter {
  public:
    stream_converter(icv_t cd, const stream_settings &settings, output_sink &out,
                     progress_meter &meter);
    ~stream_converter();
    stream_converter(const stream_converter &) = delete;
    stream_converter &operator=(const stream_converter &) = delete;

    // Converts everything that fd holds, then flushes the converter, so that
    // the next input starts afresh. Problems are reported on standard error
    // under the input's name.
    run_status convert(int fd, const std::string &name);

    // Converts one piece of an input that is converted in pieces, as
    // convert() does but for three things: the bytes are read from the
    // range of fd, with offsets in messages counted from the start of the
    // file; the messages go into *messages instead of standard error; and
    // where illegal input was first dropped is left to first_drop().
    run_status convert_piece(int fd, const input_range &range, const std::string &name,
                             std::string *messages);
    std::optional<uint64_t> first_drop() const { return first_drop_; }

    // Takes in the tally of a later part of the input that another
    // converter converted. Substitutions stop being counted from where one
    // could not be.
    void add_tally(const conversion_tally &later);
    // Illegal input of the input `name` was first dropped at offset: the
    // exit status says so, and a warning tells where.
    void report_drop(const std::string &name, uint64_t offset);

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
    struct lacking_character {
        size_t offset; // from the start of the call's input
        size_t length;
        size_t output_before; // what the call wrote before it
    };
    std::optional<lacking_character> find_lacking(const char *input, size_t bytes, uint64_t offset);
    void report_lacking(const std::string &name);
    void recount(const char *input, size_t bytes, uint64_t offset);
    void remember_consumed(const char *input, size_t consumed);
    bool prime_counter(uint64_t offset);
    void set_flags(uint32_t flags);
    int go_on_after_illegal();
    int substitute_one();
    run_status convert_input(int fd, const std::string &name);
    run_status convert_stream(int fd, const std::string &name);
    ssize_t read_input(int fd, char *buffer, size_t room_bytes);
    [[gnu::format(printf, 2, 3)]] void say(const char *format, ...);
    bool read_more(int fd, size_t wanted_bytes, bool *at_end);
    void report_illegal(const std::string &name, int fd, bool at_end);
    struct illegal_probe {
        size_t sequence_length;
        size_t replacement_room;
    };
    illegal_probe probe_illegal_sequence();
    run_status report_output_failure();

    static constexpr int OUTPUT_FAILED = -1;
    static constexpr int UNCONVERTIBLE_FOUND = -2;
    static constexpr size_t CONSUMED_TAIL_MAX = 8;

    icv_t cd_;
    stream_settings settings_;
    uint32_t stop_flags_;     // the flags with no illegal-input policy
    uint32_t current_flags_;  // the converter's flags now
    icv_t counter_ = nullptr; // counts again what a failed call converted
    std::vector<char> counter_output_;
    std::string consumed_tail_; // the last bytes of this input that calls consumed
    output_sink &out_;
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
    size_t lacking_length_ = 0;    // the bytes of the character the conversion stopped at
    std::optional<pattern_counter> replacement_characters_;
    conversion_tally tally_;
    uint64_t later_replacement_characters_ = 0; // counted by converters of later parts
    // Where reads come from when they are positioned (convert_piece).
    std::optional<input_range> range_;
    uint64_t read_offset_ = 0;
    std::string *messages_ = nullptr; // where messages go instead of standard error
};

#endif
