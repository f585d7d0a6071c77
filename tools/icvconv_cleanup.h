// What icvconv leaves behind when SIGINT, SIGTERM or SIGHUP ends it: nothing.
// The temporary file that holds the output is removed, the file it was meant
// for is left as it was, and the signal then ends the process as it would
// have without icvconv's handler, so that the exit status is 128 + the
// signal.
#ifndef TOOLS_ICVCONV_CLEANUP_H
#define TOOLS_ICVCONV_CLEANUP_H

#include <csignal>
#include <string>

// Catches the three signals, except any that icvconv was started with
// ignored (as nohup does), which stay ignored.
void remove_temporary_file_on_signals();

// Creates a temporary file from a mkostemp template and records its name
// for the handler, with the signals held off, so that no signal can come
// between the two. The descriptor, or -1 with errno set.
int create_recorded_temporary(std::string &name_template);

// Forgets the recorded name: the file is gone, or is kept on purpose.
void forget_recorded_temporary();

// Holds the three signals off while it lives: what it guards cannot be
// interrupted half way. A signal that arrives meanwhile takes effect when it
// ends.
class signals_held {
  public:
    signals_held();
    ~signals_held();
    signals_held(const signals_held &) = delete;
    signals_held &operator=(const signals_held &) = delete;

    // Whether one of the signals arrived while they were held.
    bool signal_pending() const;

  private:
    sigset_t previous_;
};

#endif
