// Where icvconv writes: standard output, or a named file.
//
// A named regular file is not written while the conversion runs: the output
// goes into a temporary file, so that an output that names one of the
// inputs cannot destroy that input while it is being read, and output that
// could not be written whole never takes the file's place. A file that
// exists is then rewritten in place from the temporary file, so that it
// stays the same file: other hard links see the new content, and it keeps
// its owner and mode. Only its content needs to be writable, not its
// directory: the temporary file is made beside it where that is possible,
// otherwise in $TMPDIR or /tmp. A file that does not exist is created under
// a temporary name beside it and renamed into place.
#ifndef TOOLS_ICVCONV_OUTPUT_H
#define TOOLS_ICVCONV_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/uio.h>
#include <vector>

// Where a converter's output goes: the output itself, or a piece of it that
// is converted apart from the rest and written in its turn.
class output_sink {
  public:
    virtual ~output_sink() = default;
    // Writes all the bytes; false with errno set, and failed() from then on.
    virtual bool write_all(const char *data, size_t bytes) = 0;
    // Writes the first bytes of buffer as write_all does. A sink that
    // writes later may keep the buffer instead of copying it, leaving one
    // at least as large in its place.
    virtual bool write_buffer(std::vector<char> &buffer, size_t bytes) {
        return write_all(buffer.data(), bytes);
    }
    virtual bool failed() const = 0;
    virtual const std::string &name() const = 0;
};

class output_target final : public output_sink {
  public:
    output_target() = default;
    output_target(const output_target &) = delete;
    output_target &operator=(const output_target &) = delete;
    ~output_target() override;

    // Prepares writing to path; false with errno set when the file cannot
    // be written, or no temporary file can be made for it.
    bool open(const std::string &path);

    bool write_all(const char *data, size_t bytes) override;
    // Writes the parts in order as one output, in as few calls as it can;
    // the parts are used up as they are written.
    bool write_parts(std::vector<iovec> &parts);

    // Puts the output into the target; false with errno set, the
    // temporary file then being kept when the target may have been changed
    // (kept_after_failed_commit()).
    bool commit();
    // Removes the temporary file; the target stays as it was.
    void discard();
    // Leaves the temporary file, closed, where it is; false with errno set.
    bool keep_temporary();

    bool failed() const override { return failed_; }
    // Whether any output has been written so far.
    bool holds_output() const { return written_bytes_ != 0; }
    // Whether the output goes through a temporary file.
    bool through_temporary() const { return !temporary_path_.empty(); }
    // After a failed commit: the target was changed and may be cut short,
    // and the whole output is in temporary_path(). A commit that fails
    // before the target is changed removes the temporary file.
    bool kept_after_failed_commit() const { return kept_after_failed_commit_; }
    const std::string &name() const override { return name_; }
    const std::string &temporary_path() const { return temporary_path_; }

  private:
    bool open_temporary_beside(const std::string &path);
    bool open_temporary_anywhere(const std::string &path);
    bool close_temporary();
    bool rename_into_place();
    bool copy_into_target();
    void remove_temporary();

    int fd_ = 1;
    int target_fd_ = -1; // an existing target, open for writing
    std::string name_ = "standard output";
    std::string target_path_;
    std::string temporary_path_;
    bool owns_temporary_ = false; // removed unless kept
    uint64_t written_bytes_ = 0;
    bool failed_ = false;
    bool kept_after_failed_commit_ = false;
};

#endif
