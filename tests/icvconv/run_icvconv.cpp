/*
 * Spawns icvconv with chosen arguments, environment and descriptors, waits for it, and returns its
 * status with what it wrote. The constructor of started_icvconv does the set-up: child_io prepares
 * what lies behind descriptors 0 to 2, command_line and child_environment build the vectors, and
 * posix_spawn starts the child. finish waits first and reads the output only then. When root asks
 * for an unprivileged run, the command line and the environment both switch to one shared copy of
 * the program, made on first use and entered through setpriv. A failed spawn or wait throws
 * std::runtime_error.
 */
#include "tests/icvconv/run_icvconv.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <pwd.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;

namespace icvconv_test {

namespace {

constexpr const char *MODULE_PATH_VARIABLE = "ICV_MODULE_PATH";
constexpr const char *LIBRARY_PATH_VARIABLE = "LD_LIBRARY_PATH";

using environment_entries = std::vector<std::pair<std::string, std::string>>;

bool sets(const environment_entries &entries, const std::string &name) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const auto &entry) { return entry.first == name; });
}

// The test's environment without the variables that choose the modules and
// libraries the child loads, then those of `chosen`, then the options' own.
std::vector<std::string> child_environment(const run_options &options,
                                           const environment_entries &chosen) {
    std::vector<std::string> env;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        // ICV_MODULE_PATH goes in every run, another name only when `chosen` sets it:
        // LD_LIBRARY_PATH is inherited unless the run uses the copy.
        if (name == MODULE_PATH_VARIABLE || sets(chosen, name))
            continue;
        env.push_back(text);
    }
    for (const auto &[name, value] : chosen) {
        // An entry of the options beats the chosen one of the same name, so a test can point the
        // copy at its own ICV_MODULE_PATH.
        if (!sets(options.env, name))
            env.push_back(name + "=" + value);
    }
    for (const auto &[name, value] : options.env)
        env.push_back(name + "=" + value);
    return env;
}

// The pointers borrow the strings' own storage, so the strings have to outlive the spawn and stay
// unchanged; the null at the end is how posix_spawn finds the length.
std::vector<char *> pointers_to(std::vector<std::string> &strings) {
    std::vector<char *> pointers;
    for (std::string &s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

void check(int result, const char *what) {
    if (result != 0)
        throw std::runtime_error(std::string(what) + ": " + strerror(result));
}

// A pseudo-terminal whose other end the child gets as standard error.
class terminal {
  public:
    terminal() : master_(posix_openpt(O_RDWR | O_NOCTTY)) {
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slave_name_ = ptsname(master_);
    }
    ~terminal() { close(master_); }
    const std::string &slave_name() const { return slave_name_; }

    // What the child wrote, once it has exited.
    std::string drain() const {
        // Without O_NONBLOCK a read could wait for more output. The loop ends at the first read
        // that gives no data; on Linux that is normally the error EIO once the other end is
        // closed, so an error here means the end.
        fcntl(master_, F_SETFL, O_NONBLOCK);
        std::string text;
        char buffer[4096];
        ssize_t got;
        while ((got = read(master_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(got));
        return text;
    }

  private:
    int master_;
    std::string slave_name_;
};

constexpr const char *SETPRIV = "/usr/bin/setpriv";
constexpr const char *UNPRIVILEGED_USER = "nobody";

bool running_as_root() {
    return geteuid() == 0;
}

const passwd *unprivileged_account() {
    return running_as_root() ? getpwnam(UNPRIVILEGED_USER) : nullptr;
}

bool runs_as_another_user(const run_options &options) {
    return options.unprivileged && running_as_root();
}

// The build tree may lie where the unprivileged user cannot enter (a root
// user's home is mode 0700), so that user runs a copy of icvconv with the
// framework library and the modules it loads, in a scratch directory that
// every user can read.
class copy_for_another_user {
  public:
    copy_for_another_user() {
        using fs::perms;
        // mkdtemp makes the directory with mode 0700, which would keep the other user out; this
        // opens it to 0755.
        fs::permissions(dir_.path(), perms::owner_all | perms::group_read | perms::group_exec |
                                         perms::others_read | perms::others_exec);
        fs::create_directory(library_dir());
        fs::create_directory(module_dir());
        fs::copy_file(ICVCONV_PATH, program());
        // The dynamic loader looks for the library by its soname in LD_LIBRARY_PATH, so the copy
        // takes that name whatever the built file is called.
        fs::copy_file(BUILT_FRAMEWORK_PATH, library_dir() / BUILT_FRAMEWORK_SONAME);
        for (const fs::directory_entry &entry : fs::directory_iterator(BUILT_MODULE_DIR)) {
            if (entry.path().extension() == ".so")
                fs::copy_file(entry.path(), module_dir() / entry.path().filename());
        }
    }

    const fs::path &dir() const { return dir_.path(); }
    std::string program() const { return (dir_.path() / "icvconv").string(); }
    environment_entries environment() const {
        return {{LIBRARY_PATH_VARIABLE, library_dir().string()},
                {MODULE_PATH_VARIABLE, module_dir().string()}};
    }

  private:
    fs::path library_dir() const { return dir_.path() / "lib"; }
    fs::path module_dir() const { return dir_.path() / "modules"; }

    scratch_dir dir_;
};

// Made once a test process, when its first run as another user starts.
const copy_for_another_user &the_copy_for_another_user() {
    static const copy_for_another_user copy;
    return copy;
}

environment_entries chosen_environment(const run_options &options) {
    return runs_as_another_user(options) ? the_copy_for_another_user().environment()
                                         : environment_entries{};
}

// The child's argument vector. With a file size limit it runs through the
// shell, whose limit and ignored signal carry over to icvconv through exec;
// setpriv, when it changes the user, execs the rest in turn.
std::vector<std::string> command_line(const std::vector<std::string> &args,
                                      const run_options &options) {
    // The order matters: setpriv has to come first, while the child is still root, then the shell,
    // then icvconv. For the argument -l and a file size limit, the tail is /bin/sh -c SCRIPT
    // icvconv -l, where the shell takes the program as $0 and the rest as "$@", so that arguments
    // that are empty or contain spaces pass unchanged.
    std::vector<std::string> argv;
    if (runs_as_another_user(options))
        argv = {SETPRIV, "--reuid=" + std::to_string(unprivileged_uid()),
                "--regid=" + std::to_string(unprivileged_gid()), "--clear-groups"};
    if (options.file_size_limit_blocks != 0)
        argv.insert(argv.end(),
                    {"/bin/sh", "-c",
                     "trap '' XFSZ; ulimit -f " + std::to_string(options.file_size_limit_blocks) +
                         "; exec \"$0\" \"$@\""});
    argv.push_back(runs_as_another_user(options) ? the_copy_for_another_user().program()
                                                 : ICVCONV_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

int wait_for(pid_t pid) {
    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    }
    // With options 0 waitpid reports only children that ended, so one that did not exit was ended
    // by a signal: SIGKILL, 9, gives 137, as in a shell.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

scratch_dir::scratch_dir() {
    std::string pattern = (fs::temp_directory_path() / "icvconv-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

scratch_dir::~scratch_dir() {
    fs::remove_all(path_);
}

std::string scratch_dir::write(const std::string &name, const std::string &bytes) const {
    const fs::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
}

// A file that cannot be opened reads as empty; collect relies on this when standard output went
// elsewhere and the scratch file was never created.
std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The child's standard input, output and error, in a scratch directory.
// They are opened before the child execs, with the test's own rights.
class child_io {
  public:
    explicit child_io(const run_options &options)
        : in_path_(options.stdin_path.empty() ? dir_.write("stdin", options.stdin_bytes)
                                              : options.stdin_path),
          out_path_((dir_.path() / "stdout").string()),
          err_path_((dir_.path() / "stderr").string()) {
        if (options.stderr_on_terminal)
            tty_ = std::make_unique<terminal>();
    }

    void add_actions(posix_spawn_file_actions_t *actions, const run_options &options) const {
        if (options.stdin_closed)
            posix_spawn_file_actions_addclose(actions, 0);
        else
            posix_spawn_file_actions_addopen(actions, 0, in_path_.c_str(), O_RDONLY, 0);
        if (options.stdout_closed)
            posix_spawn_file_actions_addclose(actions, 1);
        else
            posix_spawn_file_actions_addopen(
                actions, 1,
                options.stdout_path.empty() ? out_path_.c_str() : options.stdout_path.c_str(),
                O_WRONLY | O_CREAT, 0644);
        if (tty_)
            posix_spawn_file_actions_addopen(actions, 2, tty_->slave_name().c_str(),
                                             O_RDWR | O_NOCTTY, 0);
        else
            posix_spawn_file_actions_addopen(actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT,
                                             0644);
    }

    run_result collect(int status) const {
        return {status, read_file(out_path_), tty_ ? tty_->drain() : read_file(err_path_)};
    }

  private:
    // This has to stay ahead of the paths: members are initialized in the order of their
    // declaration, and the constructor builds the paths from dir_.
    scratch_dir dir_;
    std::string in_path_;
    std::string out_path_;
    std::string err_path_;
    std::unique_ptr<terminal> tty_;
};

std::string why_no_unprivileged_runs() {
    if (!running_as_root())
        return "";
    if (unprivileged_account() == nullptr)
        return std::string("running as root, and there is no user ") + UNPRIVILEGED_USER;
    if (access(SETPRIV, X_OK) != 0)
        return std::string("running as root, and ") + SETPRIV + " is missing";
    // The checks above have to come before this run: without an account unprivileged_uid falls
    // back to root's own id, and the probe would succeed as root. It starts the copy for real, so
    // a directory the user cannot enter or a library that does not load shows up here.
    const run_result probe = run_icvconv({"--version"}, {.unprivileged = true});
    if (probe.status != 0)
        return std::string("the user ") + UNPRIVILEGED_USER + " cannot run icvconv copied into " +
               the_copy_for_another_user().dir().string() + ": " + probe.err;
    return "";
}

uid_t unprivileged_uid() {
    const passwd *account = unprivileged_account();
    return account != nullptr ? account->pw_uid : geteuid();
}

gid_t unprivileged_gid() {
    const passwd *account = unprivileged_account();
    return account != nullptr ? account->pw_gid : getegid();
}

started_icvconv::started_icvconv(const std::vector<std::string> &args, const run_options &options)
    : io_(std::make_unique<child_io>(options)) {
    posix_spawn_file_actions_t actions;
    check(posix_spawn_file_actions_init(&actions), "file actions");
    io_->add_actions(&actions, options);
    // Whatever the test runner ignores or blocks, the child starts with
    // the signals that tests send it at their defaults.
    posix_spawnattr_t attributes;
    check(posix_spawnattr_init(&attributes), "spawn attributes");
    sigset_t signals;
    sigemptyset(&signals);
    // One set serves twice, and each call takes its contents at that moment: empty here, so that
    // the child blocks nothing, then with the three signals that go back to their default action.
    // The flags below are needed for either to take effect.
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, sig);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> argv_strings = command_line(args, options);
    std::vector<std::string> env_strings = child_environment(options, chosen_environment(options));
    std::vector<char *> argv = pointers_to(argv_strings);
    std::vector<char *> envp = pointers_to(env_strings);
    // The result is kept rather than checked at once, so that the attributes and actions are
    // released before check can throw. posix_spawn does not search PATH, so argv[0] has to be a
    // path.
    const int spawned =
        posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    check(spawned, "posix_spawn");
}

started_icvconv::~started_icvconv() {
    // pid_ is positive only while nobody has waited for the child. SIGKILL cannot be caught, so
    // the wait ends, and until that wait the id cannot pass to another process. The child is gone
    // before io_ removes its scratch directory.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        wait_for(pid_);
    }
}

run_result started_icvconv::finish() {
    const int status = wait_for(pid_);
    // From here the id may belong to another process, so the destructor must not signal it. Call
    // finish once per object: with -1 waitpid would wait for any child.
    pid_ = -1;
    return io_->collect(status);
}

run_result run_icvconv(const std::vector<std::string> &args, const run_options &options) {
    return started_icvconv(args, options).finish();
}

} // namespace icvconv_test
