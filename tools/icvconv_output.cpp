#include "tools/icvconv_output.h"

#include "tools/icvconv_cleanup.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;
constexpr const char *TEMPORARY_SUFFIX = ".icvconv-XXXXXX";
constexpr const char *TEMPORARY_NAME = "/icvconv-XXXXXX";
constexpr const char *FALLBACK_TEMPORARY_DIR = "/tmp";
constexpr size_t COPY_CHUNK_BYTES = 1 << 20;

mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// A symbolic link is written through to its final target, beside which the
// temporary file then belongs.
std::string resolved(const std::string &path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

// Where a temporary file can be made when not beside the target: $TMPDIR,
// then /tmp.
std::string temporary_dir() {
    const char *chosen = getenv("TMPDIR");
    return chosen != nullptr && *chosen != '\0' ? chosen : FALLBACK_TEMPORARY_DIR;
}

// Writes at offset, which follows what has been written, also when the
// write fails part way.
bool write_all_at(int fd, const char *data, size_t bytes, off_t &offset) {
    while (bytes != 0) {
        const ssize_t written = pwrite(fd, data, bytes, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        bytes -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

// Copies with read and write where the kernel cannot copy between the two
// files itself.
bool copy_by_reading(int from, int to, off_t &done, off_t size) {
    static char buffer[COPY_CHUNK_BYTES];
    while (done < size) {
        const ssize_t got = pread(from, buffer, sizeof buffer, done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;
            return false;
        }
        if (!write_all_at(to, buffer, static_cast<size_t>(got), done))
            return false;
    }
    return true;
}

// Copies the first size bytes of from to the same place in to; done says
// how many of them reached to, also when the copy fails.
bool copy_file(int from, int to, off_t size, off_t &done) {
    done = 0;
    while (done < size) {
        off_t in_offset = done;
        const ssize_t copied =
            copy_file_range(from, &in_offset, to, &done, static_cast<size_t>(size - done), 0);
        if (copied > 0)
            continue;
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied == 0 || errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
            errno == EOPNOTSUPP)
            return copy_by_reading(from, to, done, size);
        return false;
    }
    return true;
}

// Makes room for the whole output before the target is touched, so that a
// full disk is found while the target is still as it was. Where the file
// system cannot reserve room ahead, the copy finds out instead.
bool reserve_room(int fd, off_t size) {
    if (size == 0 || fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0)
        return true;
    return errno != ENOSPC && errno != EDQUOT && errno != EFBIG;
}

} // namespace

output_target::~output_target() {
    if (owns_temporary_)
        remove_temporary();
    if (fd_ > 2)
        ::close(fd_);
    if (target_fd_ >= 0)
        ::close(target_fd_);
}

bool output_target::open(const std::string &path) {
    name_ = path;
    struct stat existing;
    if (stat(path.c_str(), &existing) != 0) {
        if (errno != ENOENT)
            return false;
        target_path_ = path;
        if (!open_temporary_beside(path))
            return false;
        if (fchmod(fd_, NEW_FILE_MODE & ~current_umask()) != 0) {
            const int error = errno;
            discard();
            errno = error;
            return false;
        }
        return true;
    }
    if (!S_ISREG(existing.st_mode)) {
        // A device or a pipe is written as the output comes.
        fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        return fd_ >= 0;
    }
    // Opened now, so that a file that cannot be written is reported before
    // anything is converted; it is not changed until the commit.
    target_fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (target_fd_ < 0)
        return false;
    target_path_ = path;
    if (!open_temporary_anywhere(resolved(path))) {
        const int error = errno;
        ::close(target_fd_);
        target_fd_ = -1;
        errno = error;
        return false;
    }
    return true;
}

bool output_target::open_temporary_beside(const std::string &path) {
    std::string name = path + TEMPORARY_SUFFIX;
    const int fd = create_recorded_temporary(name);
    if (fd < 0)
        return false;
    fd_ = fd;
    temporary_path_ = name;
    owns_temporary_ = true;
    return true;
}

// Beside the target when its directory can be written, otherwise in the
// temporary directory; the error reported is that of the first place.
bool output_target::open_temporary_anywhere(const std::string &path) {
    if (open_temporary_beside(path))
        return true;
    const int error = errno;
    std::string name = temporary_dir() + TEMPORARY_NAME;
    const int fd = create_recorded_temporary(name);
    if (fd < 0) {
        errno = error;
        return false;
    }
    fd_ = fd;
    temporary_path_ = name;
    owns_temporary_ = true;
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
        written_bytes_ += static_cast<uint64_t>(written);
    }
    return true;
}

bool output_target::write_parts(std::vector<iovec> &parts) {
    size_t first = 0;
    while (first < parts.size()) {
        const int count = static_cast<int>(std::min<size_t>(parts.size() - first, IOV_MAX));
        ssize_t written = ::writev(fd_, parts.data() + first, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            failed_ = true;
            return false;
        }
        written_bytes_ += static_cast<uint64_t>(written);
        // A short write ends inside some part: the rest of it goes next.
        while (first < parts.size() && static_cast<size_t>(written) >= parts[first].iov_len) {
            written -= static_cast<ssize_t>(parts[first].iov_len);
            ++first;
        }
        if (first < parts.size()) {
            parts[first].iov_base = static_cast<char *>(parts[first].iov_base) + written;
            parts[first].iov_len -= static_cast<size_t>(written);
        }
    }
    return true;
}

bool output_target::close_temporary() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
}

void output_target::remove_temporary() {
    unlink(temporary_path_.c_str());
    forget_recorded_temporary();
    owns_temporary_ = false;
    temporary_path_.clear();
}

bool output_target::rename_into_place() {
    if (!close_temporary() || rename(temporary_path_.c_str(), target_path_.c_str()) != 0)
        return false;
    forget_recorded_temporary();
    owns_temporary_ = false;
    temporary_path_.clear();
    return true;
}

// The target is truncated only after the whole output is in it, so that it
// never reads as shorter than it is while the copy runs. A target that
// takes none of the output (a file of /proc, say) is left as it was.
bool output_target::copy_into_target() {
    struct stat info;
    if (fstat(fd_, &info) != 0)
        return false;
    if (!reserve_room(target_fd_, info.st_size))
        return false;
    off_t done = 0;
    if (!copy_file(fd_, target_fd_, info.st_size, done)) {
        kept_after_failed_commit_ = done != 0;
        return false;
    }
    if (ftruncate(target_fd_, info.st_size) != 0 || ::close(std::exchange(target_fd_, -1)) != 0) {
        kept_after_failed_commit_ = info.st_size != 0;
        return false;
    }
    remove_temporary();
    return true;
}

bool output_target::commit() {
    if (!through_temporary())
        return true;
    const signals_held held;
    if (held.signal_pending()) {
        // The signal ends the run as soon as it is let through: the target
        // stays as it was.
        discard();
        errno = EINTR;
        return false;
    }
    const bool done = target_fd_ >= 0 ? copy_into_target() : rename_into_place();
    if (done)
        return true;
    const int error = errno;
    if (kept_after_failed_commit_)
        keep_temporary();
    else
        discard();
    errno = error;
    return false;
}

void output_target::discard() {
    if (fd_ > 2)
        close_temporary();
    if (owns_temporary_)
        remove_temporary();
}

bool output_target::keep_temporary() {
    if (!owns_temporary_)
        return true;
    forget_recorded_temporary();
    owns_temporary_ = false;
    const bool closed = fd_ < 0 || close_temporary();
    if (target_fd_ >= 0)
        ::close(std::exchange(target_fd_, -1));
    return closed;
}
