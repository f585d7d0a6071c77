#include "tools/icvconv_cleanup.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int CAUGHT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler reads: a name written only while the signals are held,
// and a flag that says whether it names a file to remove.
char recorded_name[PATH_MAX];
volatile sig_atomic_t name_recorded = 0;

sigset_t caught_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : CAUGHT_SIGNALS)
        sigaddset(&set, sig);
    return set;
}

// Only async-signal-safe calls. The handler was installed to reset itself,
// so raising the signal again, once the handler returns and unblocks it,
// ends the process the default way.
void on_signal(int sig) {
    const int saved = errno;
    if (name_recorded)
        unlink(recorded_name);
    name_recorded = 0;
    raise(sig);
    errno = saved;
}

} // namespace

void remove_temporary_file_on_signals() {
    for (const int sig : CAUGHT_SIGNALS) {
        struct sigaction previous;
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = on_signal;
        action.sa_flags = SA_RESETHAND;
        action.sa_mask = caught_set();
        sigaction(sig, &action, nullptr);
    }
}

int create_recorded_temporary(std::string &name_template) {
    if (name_template.size() >= sizeof recorded_name) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const signals_held held;
    memcpy(recorded_name, name_template.c_str(), name_template.size() + 1);
    const int fd = mkostemp(recorded_name, O_CLOEXEC);
    if (fd < 0)
        return -1;
    name_template = recorded_name;
    name_recorded = 1;
    return fd;
}

void forget_recorded_temporary() {
    name_recorded = 0;
}

signals_held::signals_held() {
    const sigset_t set = caught_set();
    sigprocmask(SIG_BLOCK, &set, &previous_);
}

signals_held::~signals_held() {
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

bool signals_held::signal_pending() const {
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return false;
    for (const int sig : CAUGHT_SIGNALS) {
        if (sigismember(&pending, sig) == 1)
            return true;
    }
    return false;
}
