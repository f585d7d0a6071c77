// -o FILE as users rely on it: FILE stays the same file, so its other hard
// links see the new text and it keeps its owner and mode; a FILE that can be
// written is written even where its directory cannot be; and a run that a
// signal ends leaves FILE as it was and no temporary file anywhere. The
// permission cases run icvconv as a user without privileges.
#include "tests/icvconv/run_icvconv.h"
#include "tests/support/module_loader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using icv_test::ucs4le;
using icvconv_test::read_file;
using icvconv_test::run_icvconv;
using icvconv_test::run_options;
using icvconv_test::run_result;
using icvconv_test::scratch_dir;
using icvconv_test::started_icvconv;

namespace {

constexpr auto PATIENCE = std::chrono::seconds(10);
constexpr mode_t SEARCHABLE_DIR = 0755;
constexpr mode_t UNWRITABLE_DIR = 0555;
const std::string EARLIER = "earlier output\n";

std::vector<std::string> pair_args(const std::vector<std::string> &more) {
    std::vector<std::string> args = {"-f", "BIG5-HKSCS2004", "-t", "UCS-4LE"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

size_t entries_in(const fs::path &dir) {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

struct stat status_of(const std::string &path) {
    struct stat info = {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path << ": " << strerror(errno);
    return info;
}

bool running_as_root() {
    return geteuid() == 0;
}

// Gives a file to the user that unprivileged runs use; as another user than
// root, the file is already that user's.
void hand_over(const fs::path &path) {
    if (!running_as_root())
        return;
    ASSERT_EQ(
        chown(path.c_str(), icvconv_test::unprivileged_uid(), icvconv_test::unprivileged_gid()), 0);
}

void set_mode(const fs::path &path, mode_t mode) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path << ": " << strerror(errno);
}

// A directory that the unprivileged user can enter but not write: as root,
// root's own; otherwise made read-only until the object goes, so that it can
// be removed.
class unwritable_dir {
  public:
    unwritable_dir() : path_(scratch_.path() / "locked") {
        fs::create_directory(path_);
        set_mode(scratch_.path(), SEARCHABLE_DIR);
    }
    ~unwritable_dir() { chmod(path_.c_str(), SEARCHABLE_DIR); }
    void lock() const { set_mode(path_, running_as_root() ? SEARCHABLE_DIR : UNWRITABLE_DIR); }
    const fs::path &path() const { return path_; }
    // A directory of the unprivileged user, beside the locked one.
    fs::path own_dir(const std::string &name) const {
        const fs::path dir = scratch_.path() / name;
        fs::create_directory(dir);
        hand_over(dir);
        return dir;
    }

  private:
    scratch_dir scratch_;
    fs::path path_;
};

std::string write_file(const fs::path &path, const std::string &bytes, mode_t mode) {
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    set_mode(path, mode);
    return path.string();
}

// Opens the writing end of a FIFO once the child has opened the reading
// end; -1 when it never does.
int open_fifo_writer(const std::string &path) {
    const auto give_up = std::chrono::steady_clock::now() + PATIENCE;
    while (std::chrono::steady_clock::now() < give_up) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO)
            return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

bool wait_for_entries(const fs::path &dir, size_t count) {
    const auto give_up = std::chrono::steady_clock::now() + PATIENCE;
    while (entries_in(dir) != count) {
        if (std::chrono::steady_clock::now() >= give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

TEST(IcvconvOutputFile, OtherHardLinksSeeTheNewContent) {
    scratch_dir dir;
    const std::string file = dir.write("text", "AB");
    const std::string other = (dir.path() / "other name").string();
    fs::create_hard_link(file, other);
    const ino_t inode = status_of(file).st_ino;

    const run_result got = run_icvconv(pair_args({"-o", file, file}));
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(read_file(other), ucs4le("AB"));
    EXPECT_EQ(status_of(file).st_ino, inode);
    EXPECT_EQ(status_of(file).st_nlink, 2u);
    EXPECT_EQ(entries_in(dir.path()), 2u) << "a temporary file was left behind";
}

TEST(IcvconvOutputFile, KeepsItsModeAndANewFileTakesTheUsualOne) {
    scratch_dir dir;
    const std::string input = dir.write("input", "AB");
    const std::string existing = write_file(dir.path() / "existing", EARLIER, 0604);
    ASSERT_EQ(run_icvconv(pair_args({"-o", existing, input})).status, 0);
    EXPECT_EQ(status_of(existing).st_mode & 07777, 0604u);

    const mode_t mask = umask(0);
    umask(mask);
    const std::string fresh = (dir.path() / "fresh").string();
    ASSERT_EQ(run_icvconv(pair_args({"-o", fresh, input})).status, 0);
    EXPECT_EQ(status_of(fresh).st_mode & 07777, 0666 & ~mask);
    EXPECT_EQ(read_file(fresh), ucs4le("AB"));
}

TEST(IcvconvOutputFile, KeepsAnOwnerOtherThanTheUserWhoRunsIt) {
    if (!running_as_root())
        GTEST_SKIP() << "giving a file to another user takes root";
    scratch_dir dir;
    const std::string input = dir.write("input", "AB");
    const std::string file = write_file(dir.path() / "theirs", EARLIER, 0640);
    const uid_t owner = icvconv_test::unprivileged_uid();
    const gid_t group = icvconv_test::unprivileged_gid();
    ASSERT_NE(owner, 0u) << "no user to give the file to";
    hand_over(file);
    ASSERT_EQ(run_icvconv(pair_args({"-o", file, input})).status, 0);
    EXPECT_EQ(status_of(file).st_uid, owner);
    EXPECT_EQ(status_of(file).st_gid, group);
    EXPECT_EQ(status_of(file).st_mode & 07777, 0640u);
    EXPECT_EQ(read_file(file), ucs4le("AB"));
}

// The temporary file goes to $TMPDIR when it cannot be made beside FILE.
TEST(IcvconvOutputFile, WritableFileInADirectoryTheUserCannotWrite) {
    const std::string why_not = icvconv_test::why_no_unprivileged_runs();
    if (!why_not.empty())
        GTEST_SKIP() << why_not;
    const unwritable_dir dir;
    const fs::path tmp = dir.own_dir("tmp");
    const std::string input = write_file(dir.path() / "input", "AB", 0644);
    const std::string file = write_file(dir.path() / "file", EARLIER, 0644);
    hand_over(file);
    const std::string other = write_file(dir.path() / "not theirs", EARLIER, 0444);
    const std::string fresh = (dir.path() / "fresh").string();
    dir.lock();
    const run_options unprivileged = {.env = {{"TMPDIR", tmp.string()}}, .unprivileged = true};

    const run_result written = run_icvconv(pair_args({"-o", file, input}), unprivileged);
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(read_file(file), ucs4le("AB"));

    const run_result onto_input = run_icvconv(pair_args({"-o", file, file}), unprivileged);
    EXPECT_EQ(onto_input.status, 0) << onto_input.err;
    EXPECT_EQ(read_file(file), ucs4le(ucs4le("AB")));

    // What cannot be written is reported before anything is converted.
    const run_result refused = run_icvconv(pair_args({"-o", other, input}), unprivileged);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "icvconv: " + other + ": " + strerror(EACCES) + "\n");
    EXPECT_EQ(read_file(other), EARLIER);

    const run_result not_created = run_icvconv(pair_args({"-o", fresh, input}), unprivileged);
    EXPECT_EQ(not_created.status, 2);
    EXPECT_EQ(not_created.err, "icvconv: " + fresh + ": " + strerror(EACCES) + "\n");

    EXPECT_EQ(entries_in(dir.path()), 3u);
    EXPECT_EQ(entries_in(tmp), 0u) << "a temporary file was left behind";
}

namespace {

// icvconv waits on a FIFO with part of its input converted into the
// temporary file when the signal comes: beside FILE, or in $TMPDIR when
// FILE's directory cannot be written.
void expect_signals_leave_nothing_behind(bool beside) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        const unwritable_dir dir;
        const fs::path tmp = dir.own_dir("tmp");
        const std::string fifo = (dir.path() / "input").string();
        ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
        set_mode(fifo, 0666);
        const std::string file = write_file(dir.path() / "file", EARLIER, 0666);
        if (!beside)
            dir.lock();
        const size_t entries = entries_in(dir.path());

        started_icvconv child(pair_args({"-o", file, fifo}),
                              {.env = {{"TMPDIR", tmp.string()}}, .unprivileged = !beside});
        const int writer = open_fifo_writer(fifo);
        ASSERT_GE(writer, 0) << "icvconv never opened its input";
        ASSERT_EQ(write(writer, "AB", 2), 2);
        EXPECT_TRUE(beside ? wait_for_entries(dir.path(), entries + 1) : wait_for_entries(tmp, 1))
            << "no temporary file appeared";
        kill(child.pid(), sig);
        const run_result got = child.finish();
        close(writer);

        EXPECT_EQ(got.status, 128 + sig);
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(read_file(file), EARLIER);
        EXPECT_EQ(entries_in(dir.path()), entries);
        EXPECT_EQ(entries_in(tmp), 0u);
    }
}

} // namespace

TEST(IcvconvOutputFile, SignalLeavesTheFileAsItWasAndNoTemporaryFileBesideIt) {
    expect_signals_leave_nothing_behind(true);
}

TEST(IcvconvOutputFile, SignalLeavesNoTemporaryFileInTmpdir) {
    const std::string why_not = icvconv_test::why_no_unprivileged_runs();
    if (!why_not.empty())
        GTEST_SKIP() << why_not;
    expect_signals_leave_nothing_behind(false);
}

namespace {

struct file_identity {
    ino_t inode;
    mode_t mode;
    std::string content;
};

file_identity identity_of(const std::string &path) {
    const struct stat info = status_of(path);
    return {info.st_ino, static_cast<mode_t>(info.st_mode & 07777), read_file(path)};
}

void expect_same_file(const std::string &path, const file_identity &before) {
    const file_identity now = identity_of(path);
    EXPECT_EQ(now.inode, before.inode);
    EXPECT_EQ(now.mode, before.mode);
    EXPECT_EQ(now.content, before.content);
}

} // namespace

// Whatever makes a run fail before it writes any output leaves FILE exactly
// as it was, and creates none that did not exist; a run that fails part way
// leaves in FILE the output converted before the failure.
TEST(IcvconvOutputFile, ARunThatFailsBeforeAnyOutputLeavesTheFileAsItWas) {
    scratch_dir dir;
    const std::string missing = (dir.path() / "missing").string();
    const std::string folder = (dir.path() / "folder").string();
    fs::create_directory(folder);
    const std::string illegal = dir.write("illegal", "\x80"
                                                     "AB");
    const std::string cut_off = dir.write("cut off", "\xA4");
    struct failure_case {
        const char *what;
        std::vector<std::string> inputs;
        int status;
    };
    const failure_case cases[] = {
        {"a missing input", {missing}, 1},
        {"a directory as input", {folder}, 1},
        {"an input that cannot be read", {"/proc/self/mem"}, 1},
        {"illegal input at the first byte", {illegal}, 1},
        {"a character cut off at once", {cut_off}, 1},
        {"several inputs, none readable", {missing, folder}, 1},
    };
    for (const failure_case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = write_file(dir.path() / "file", EARLIER, 0640);
        const file_identity before = identity_of(file);
        std::vector<std::string> args = pair_args({"-o", file});
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        EXPECT_EQ(run_icvconv(args).status, c.status);
        expect_same_file(file, before);

        const std::string fresh = (dir.path() / "fresh").string();
        args[5] = fresh;
        EXPECT_EQ(run_icvconv(args).status, c.status);
        EXPECT_FALSE(fs::exists(fresh));
    }
    EXPECT_EQ(entries_in(dir.path()), 4u) << "a temporary file was left behind";

    const std::string file = write_file(dir.path() / "file", EARLIER, 0640);
    const file_identity before = identity_of(file);
    const std::string good = dir.write("good", "AB");
    const run_result part_way = run_icvconv(pair_args({"-o", file, good, illegal}));
    EXPECT_EQ(part_way.status, 1);
    EXPECT_EQ(read_file(file), ucs4le("AB"));
    EXPECT_EQ(status_of(file).st_ino, before.inode);
    EXPECT_EQ(status_of(file).st_mode & 07777, before.mode);

    const std::string empty = dir.write("empty", "");
    EXPECT_EQ(run_icvconv(pair_args({"-o", file, empty})).status, 0);
    EXPECT_EQ(read_file(file), "") << "a run that succeeds writes its output, even none";
}

TEST(IcvconvOutputFile, AnInputNamedAsTheOutputThatFailsAtOnceKeepsNoTemporaryFile) {
    scratch_dir dir;
    const std::string file = dir.write("file", "\x80"
                                               "AB");
    const file_identity before = identity_of(file);
    const run_result got = run_icvconv(pair_args({"-o", file, file}));
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "icvconv: " + file + ": illegal input sequence at byte 0 (80)\n");
    expect_same_file(file, before);
    EXPECT_EQ(entries_in(dir.path()), 1u) << "a temporary file was left behind";
}

// A file of /proc opens for writing as root but takes no byte: the output
// does not stay behind in a temporary file.
TEST(IcvconvOutputFile, ATargetThatTakesNoOutputLeavesNoTemporaryFile) {
    const std::string target = "/proc/version";
    if (!fs::exists(target))
        GTEST_SKIP() << target << " does not exist: /proc is not mounted";
    scratch_dir dir;
    const std::string input = dir.write("input", "AB");
    const fs::path tmp = dir.path() / "tmp";
    fs::create_directory(tmp);
    const std::string before = read_file(target);
    const run_result got =
        run_icvconv(pair_args({"-o", target, input}), {.env = {{"TMPDIR", tmp.string()}}});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err.find(tmp.string()), std::string::npos) << got.err;
    EXPECT_EQ(entries_in(tmp), 0u) << "a temporary file was left behind";
    EXPECT_EQ(read_file(target), before);
}
