// Runs the built icvconv as a child process, with standard input, output and
// error in files of a scratch directory, and collects what it did.
#ifndef TESTS_ICVCONV_RUN_ICVCONV_H
#define TESTS_ICVCONV_RUN_ICVCONV_H

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace icvconv_test {

struct run_result {
    int status; // exit status; 128 + the signal when one ended it
    std::string out;
    std::string err;
};

struct run_options {
    std::string stdin_bytes = {};
    // A file to read standard input from instead of stdin_bytes.
    std::string stdin_path = {};
    // Environment entries to set for the child; ICV_MODULE_PATH is removed
    // otherwise, so that the child uses the built module directory.
    std::vector<std::pair<std::string, std::string>> env = {};
    // Standard error on a pseudo-terminal instead of a file.
    bool stderr_on_terminal = false;
    // A file to write standard output to instead of a scratch file (such as
    // /dev/full); out is then empty.
    std::string stdout_path = {};
    // Standard output closed, as the shell's ">&-" leaves it.
    bool stdout_closed = false;
    // Standard input closed, as the shell's "<&-" leaves it.
    bool stdin_closed = false;
    // The largest file the child may write, in blocks of 512 bytes, with the
    // signal for going past it ignored, so that the write fails as on a full
    // disk (0: no limit).
    unsigned file_size_limit_blocks = 0;
};

// A directory that lives as long as the object.
class scratch_dir {
  public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    // Writes a file of the directory and returns its path.
    std::string write(const std::string &name, const std::string &bytes) const;

  private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path &path);

run_result run_icvconv(const std::vector<std::string> &args, const run_options &options = {});

} // namespace icvconv_test

#endif
