// The signals whose default action ends the process (with or without a core
// dump): what must be undone before the process goes (a terminal put back,
// temporary files removed) hangs a handler on these. A handler does its
// undoing with async-signal-safe calls only, then hands the signal back to
// what was there before (pass_on_signal), so that several undoers chain and
// the last one lets the process end by the signal itself: the shell sees
// 128 + the signal's number, and a crash still dumps its core.
//
// Handlers are installed in the foreground; a signal may run them on any
// thread.
#pragma once

#include <csignal>
#include <vector>

namespace fmdeck {

// SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
// SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
// SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS and the real-time ones.
std::vector<int> process_ending_signals();

// The signals a crash raises: they come back when the faulting instruction
// runs again, so they must never be left ignored.
bool is_crash_signal(int signal_number);

// One signal's handler, put in place while this lives, with what was there
// before kept for pass_on_signal. A signal ignored when this is made stays
// ignored (a program started under nohup keeps its SIGHUP ignored), unless
// it is a crash signal.
class SignalHandlerSlot {
public:
    SignalHandlerSlot(int signal_number, void (*handler)(int), int flags = 0);
    ~SignalHandlerSlot();  // puts back what was there
    SignalHandlerSlot(const SignalHandlerSlot&) = delete;
    SignalHandlerSlot& operator=(const SignalHandlerSlot&) = delete;

    int signal_number() const { return signal_number_; }
    bool installed() const { return installed_; }
    // From the handler: puts back what was there before and raises the
    // signal again, which acts once the handler returns (the signal is
    // blocked while its handler runs). Async-signal-safe.
    void pass_on() const;

private:
    int signal_number_;
    bool installed_ = false;
    struct sigaction previous_ {};
};

}  // namespace fmdeck
