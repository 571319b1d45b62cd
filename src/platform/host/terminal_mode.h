// The terminal as the terminal renderer needs it, for as long as this lives:
// keys raw and unechoed (Ctrl+C, Ctrl+Z and Ctrl+\ still raise their
// signals), the alternate screen, the cursor hidden and line wrap off. The
// destructor puts back what it found and throws away unread input, so that
// no key meant for the player reaches the shell.
//
// Every signal that ends the process (ending_signals.h) restores the
// terminal first and then lets the signal do what it did before, a crash
// included; except the ones a SignalPipe watches, which the player turns
// into its own orderly end. suspend() and resume() give the terminal back
// to the shell while the process is stopped (Ctrl+Z), and take it again.
//
// One at a time; made and destroyed in the foreground.
#pragma once

#include <termios.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>

#include "platform/host/ending_signals.h"
#include "platform/host/signal_pipe.h"

namespace fmdeck {

class TerminalMode {
public:
    // Fails (null, with `error` saying why) when in_fd is not a terminal or
    // another TerminalMode lives. The signals `signals` watches are left to
    // it.
    static std::unique_ptr<TerminalMode> enter(int in_fd, int out_fd, const SignalPipe& signals,
                                               std::string& error);
    ~TerminalMode();
    TerminalMode(const TerminalMode&) = delete;
    TerminalMode& operator=(const TerminalMode&) = delete;

    // Puts the terminal back as it was, for good; safe to call from a signal
    // handler and more than once.
    void restore();
    // The terminal as it was found, for the shell, until resume() sets it up
    // for the player again. Foreground only.
    void suspend();
    void resume();

private:
    TerminalMode(int in_fd, int out_fd, const termios& saved, const termios& raw);

    int in_fd_;
    int out_fd_;
    termios saved_;
    termios raw_;
    std::optional<UndoOnEndingSignal> undo_;
    volatile sig_atomic_t restored_ = 0;
};

}  // namespace fmdeck
