// Where icvconv writes: standard output, or a named file.
//
// A regular file is written under a temporary name beside it and takes its
// place only when the run ends, so that an output that names one of the
// inputs cannot destroy that input while it is being read.
#ifndef TOOLS_ICVCONV_OUTPUT_H
#define TOOLS_ICVCONV_OUTPUT_H

#include <cstddef>
#include <string>

class output_target {
  public:
    output_target() = default;
    output_target(const output_target &) = delete;
    output_target &operator=(const output_target &) = delete;
    ~output_target();

    // Prepares writing to path; false with errno set when it cannot be
    // created.
    bool open(const std::string &path);

    // Writes all the bytes; false with errno set, and failed() from then on.
    bool write_all(const char *data, size_t bytes);

    // Puts the written file in place of the target; false with errno set.
    bool commit();
    // Removes the temporary file.
    void discard();
    // Leaves the temporary file, closed, where it is; false with errno set.
    bool keep_temporary() { return !replaces_target() || close_fd(); }

    bool failed() const { return failed_; }
    // Whether the output goes through a temporary file beside the target.
    bool replaces_target() const { return !temporary_path_.empty(); }
    const std::string &name() const { return name_; }
    const std::string &temporary_path() const { return temporary_path_; }

  private:
    bool close_fd();

    int fd_ = 1;
    std::string name_ = "standard output";
    std::string target_path_;
    std::string temporary_path_;
    bool failed_ = false;
};

#endif
