// The signals whose default action ends the process (with or without a core
// dump), and the one facility for what must be undone before the process
// goes: each user (the terminal's mode puts the terminal back, the outputs
// remove their temporaries) registers what it undoes with an
// UndoOnEndingSignal, and one handler runs every registered undo with
// async-signal-safe calls only, then hands the signal back to what was
// there before, so that the process ends by the signal itself: the shell
// sees 128 + the signal's number, and a crash still dumps its core. A run
// of many threads that holds the signals instead (signal_watch.h) ends the
// process by them in the same way (end_process_by).
//
// Registrations are made and ended on any thread but never in a handler; a
// signal may run the handler on any thread.
#pragma once

#include <csignal>
#include <initializer_list>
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

// What a user undoes before an ending signal takes its course; called from
// the handler, with async-signal-safe calls only, on the thread the signal
// landed on.
using EndingSignalUndo = void (*)(void* context);

// While this lives, `undo(context)` runs when one of the ending signals
// lands (but those in `others`, which something else takes and turns into
// an orderly end), before the signal does what it did before: the handler
// from before, or the default action. Undos run last registered first. A
// signal ignored when the first registration covered it stays ignored,
// unless it is a crash signal. Up to 16 live at once; one past them is not
// registered, and its user undoes at its own end only.
class UndoOnEndingSignal {
public:
    UndoOnEndingSignal(EndingSignalUndo undo, void* context,
                       std::initializer_list<int> others = {});
    UndoOnEndingSignal(EndingSignalUndo undo, void* context, const std::vector<int>& others);
    ~UndoOnEndingSignal();
    UndoOnEndingSignal(const UndoOnEndingSignal&) = delete;
    UndoOnEndingSignal& operator=(const UndoOnEndingSignal&) = delete;

    bool registered() const { return place_ >= 0; }
    // Whether `undo` is registered now, by anyone.
    static bool is_registered(EndingSignalUndo undo);

private:
    int place_ = -1;
};

// The ending signals that a run may hold and take itself: all but the
// crash signals and those ignored now (under nohup, SIGHUP).
sigset_t ending_signals_acted_on();

// Ends the process by `signal_number` as its default action does (the exit
// status 128 + the number), whatever handler or mask this thread had.
[[noreturn]] void end_process_by(int signal_number);

}  // namespace fmdeck
