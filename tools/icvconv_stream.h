// Converts input streams of any size through one converter, in constant
// memory: the reader holds what is read, a character cut by the end of its
// buffer is carried over into the next read, and the output buffer is
// written out whenever it fills up and at the end of each input. What did
// not come through as itself is tallied from what the converter reports.
#ifndef TOOLS_ICVCONV_STREAM_H
#define TOOLS_ICVCONV_STREAM_H

#include "framework/icv.h"
#include "tools/icvconv_output.h"
#include "tools/icvconv_progress.h"
#include "tools/icvconv_reader.h"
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

// What icvconv watches for besides what the converter's own policy does
// with illegal input.
enum class illegal_watch {
    none,
    // Where each input first had illegal input dropped: the exit status
    // says that something was.
    note_drop,
};

struct stream_settings {
    uint32_t flags = 0; // the converter's behaviour flags
    illegal_watch watch = illegal_watch::none;
    // The source's form when its characters may be missing from the
    // target: their count is kept.
    const codeset_row *source_form = nullptr;
    // The target's form when U+FFFD in it stands for codes of the source
    // that the table maps to it: their count is kept.
    const codeset_row *target_form = nullptr;
    size_t buffer_bytes = 0;
    bool silent = false; // no warnings
    // --unconvertible=stop: the conversion stops at the first character
    // the target lacks as at illegal input.
    bool stop_at_unconvertible = false;
    std::string target_name; // canonical, for messages
};

class stream_converter {
  public:
    stream_converter(icv_t cd, const stream_settings &settings, output_sink &out,
                     progress_meter &meter);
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
    // converter converted.
    void add_tally(const conversion_tally &later) { tally_.add(later); }
    // Illegal input of the input `name` was first dropped at offset: the
    // exit status says so, and a warning tells where.
    void report_drop(const std::string &name, uint64_t offset);

    // What the inputs so far held that did not come through as themselves.
    conversion_tally tally() const { return tally_.tally(); }
    // Whether illegal input was dropped under illegal_watch::note_drop.
    bool dropped() const { return dropped_; }

  private:
    // Converts the bytes at *in (all of them when the converter does not
    // stop), or flushes when in is null, writing every byte of output.
    // Returns 0, the errno that the converter stopped with,
    // UNCONVERTIBLE_FOUND or OUTPUT_FAILED.
    int convert_chunk(char **in, size_t *in_left);
    // Converts the held bytes as far as they go, keeping what is left.
    int convert_held();
    void consume_held(size_t bytes);
    void add_output(size_t bytes);
    bool write_pending();
    bool make_room(size_t bytes);
    void set_flags(uint32_t flags);
    int go_on_after_illegal();
    run_status convert_input(int fd, const std::string &name);
    run_status convert_stream(int fd, const std::string &name);
    [[gnu::format(printf, 2, 3)]] void say(const char *format, ...);
    void report_illegal(const std::string &name, int fd, bool at_end);
    void note_reading_form();
    void report_lacking(const std::string &name);
    run_status report_output_failure();

    static constexpr int OUTPUT_FAILED = -1;
    static constexpr int UNCONVERTIBLE_FOUND = -2;

    icv_t cd_;
    stream_settings settings_;
    uint32_t stop_flags_; // the flags with no illegal-input policy
    output_sink &out_;
    progress_meter &meter_;
    input_reader in_;
    std::vector<char> out_buffer_;
    size_t out_used_ = 0;                // output at the start of out_buffer_ not yet written
    std::optional<uint64_t> first_drop_; // in the current input
    bool dropped_ = false;
    size_t lacking_length_ = 0; // the bytes of the character the conversion stopped at
    // How the source reads where it stopped at a character the target
    // lacks: its form, or the one its mark at the start of the input says.
    const codeset_row *reading_form_ = nullptr;
    tally_keeper tally_;
    std::string *messages_ = nullptr; // where messages go instead of standard error
};

#endif
