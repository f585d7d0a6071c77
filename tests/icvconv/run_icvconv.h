// Runs the built icvconv as a child process, with standard input, output and
// error in files of a scratch directory, and collects what it did.
#ifndef TESTS_ICVCONV_RUN_ICVCONV_H
#define TESTS_ICVCONV_RUN_ICVCONV_H

#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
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
    // Run as a user without privileges (see unprivileged_runs), so that
    // file permissions apply to the child.
    bool unprivileged = false;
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

// Why the child cannot run with file permissions applying to it, or "" when
// it can: as root, it runs as the user nobody through setpriv, which needs
// both, and runs a copy of icvconv, its library and the modules in a scratch
// directory, since nobody may not be able to enter the build tree; as any
// other user it runs as that user.
std::string why_no_unprivileged_runs();
// The user and group ids the child runs with under run_options::unprivileged.
uid_t unprivileged_uid();
gid_t unprivileged_gid();

// A child started without waiting for it; it is killed if still running
// when the object goes.
class started_icvconv {
  public:
    started_icvconv(const std::vector<std::string> &args, const run_options &options = {});
    ~started_icvconv();
    started_icvconv(const started_icvconv &) = delete;
    started_icvconv &operator=(const started_icvconv &) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the child to end and collects what it did.
    run_result finish();

  private:
    std::unique_ptr<class child_io> io_;
    pid_t pid_ = -1;
};

run_result run_icvconv(const std::vector<std::string> &args, const run_options &options = {});

} // namespace icvconv_test

#endif
