#include "tests/icvconv/run_icvconv.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;

namespace icvconv_test {

namespace {

constexpr const char *MODULE_PATH_VARIABLE = "ICV_MODULE_PATH";

std::vector<std::string> child_environment(const run_options &options) {
    std::vector<std::string> env;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        if (std::string(*entry).starts_with(std::string(MODULE_PATH_VARIABLE) + "="))
            continue;
        env.emplace_back(*entry);
    }
    for (const auto &[name, value] : options.env)
        env.push_back(name + "=" + value);
    return env;
}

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

// The child's argument vector. With a file size limit it runs through the
// shell, whose limit and ignored signal carry over to icvconv through exec.
std::vector<std::string> command_line(const std::vector<std::string> &args,
                                      const run_options &options) {
    std::vector<std::string> argv;
    if (options.file_size_limit_blocks != 0)
        argv = {"/bin/sh", "-c",
                "trap '' XFSZ; ulimit -f " + std::to_string(options.file_size_limit_blocks) +
                    "; exec \"$0\" \"$@\""};
    argv.emplace_back(ICVCONV_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

int wait_for(pid_t pid) {
    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    }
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

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

run_result run_icvconv(const std::vector<std::string> &args, const run_options &options) {
    scratch_dir io;
    const std::string in_path =
        options.stdin_path.empty() ? io.write("stdin", options.stdin_bytes) : options.stdin_path;
    const std::string out_path = (io.path() / "stdout").string();
    const std::string err_path = (io.path() / "stderr").string();
    std::unique_ptr<terminal> tty;
    if (options.stderr_on_terminal)
        tty = std::make_unique<terminal>();

    posix_spawn_file_actions_t actions;
    check(posix_spawn_file_actions_init(&actions), "file actions");
    if (options.stdin_closed)
        posix_spawn_file_actions_addclose(&actions, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    if (options.stdout_closed)
        posix_spawn_file_actions_addclose(&actions, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1,
                                         options.stdout_path.empty() ? out_path.c_str()
                                                                     : options.stdout_path.c_str(),
                                         O_WRONLY | O_CREAT, 0644);
    if (tty)
        posix_spawn_file_actions_addopen(&actions, 2, tty->slave_name().c_str(), O_RDWR | O_NOCTTY,
                                         0);
    else
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT, 0644);

    std::vector<std::string> argv_strings = command_line(args, options);
    std::vector<std::string> env_strings = child_environment(options);
    std::vector<char *> argv = pointers_to(argv_strings);
    std::vector<char *> envp = pointers_to(env_strings);
    pid_t pid;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    check(spawned, "posix_spawn");

    run_result result;
    result.status = wait_for(pid);
    result.out = read_file(out_path);
    result.err = tty ? tty->drain() : read_file(err_path);
    return result;
}

} // namespace icvconv_test
