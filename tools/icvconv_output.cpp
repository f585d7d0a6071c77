#include "tools/icvconv_output.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;

mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// A symbolic link is replaced through its final target, not turned into a
// file of its own.
std::string resolved(const std::string &path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

} // namespace

output_target::~output_target() {
    if (fd_ > 2)
        ::close(fd_);
}

bool output_target::open(const std::string &path) {
    name_ = path;
    struct stat existing;
    const bool exists = stat(path.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device or a pipe cannot be replaced by renaming; write to it.
        fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        return fd_ >= 0;
    }
    target_path_ = exists ? resolved(path) : path;
    std::string name_template = target_path_ + ".icvconv-XXXXXX";
    std::vector<char> buffer(name_template.begin(), name_template.end());
    buffer.push_back('\0');
    fd_ = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd_ < 0)
        return false;
    temporary_path_ = buffer.data();
    const mode_t mode = exists ? existing.st_mode & 07777 : NEW_FILE_MODE & ~current_umask();
    if (fchmod(fd_, mode) != 0) {
        const int error = errno;
        discard();
        errno = error;
        return false;
    }
    return true;
}

bool output_target::write_all(const char *data, size_t bytes) {
    while (bytes != 0) {
        const ssize_t written = ::write(fd_, data, bytes);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            failed_ = true;
            return false;
        }
        data += written;
        bytes -= static_cast<size_t>(written);
    }
    return true;
}

bool output_target::close_fd() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
}

bool output_target::commit() {
    if (!replaces_target())
        return true;
    if (!close_fd() || rename(temporary_path_.c_str(), target_path_.c_str()) != 0) {
        const int error = errno;
        discard();
        errno = error;
        return false;
    }
    temporary_path_.clear();
    return true;
}

void output_target::discard() {
    if (fd_ > 2)
        close_fd();
    if (replaces_target())
        unlink(temporary_path_.c_str());
    temporary_path_.clear();
}
