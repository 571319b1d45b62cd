// The terminal as the terminal renderer needs it, for as long as this lives:
// keys raw and unechoed (Ctrl+C still interrupts; Ctrl+Z is only a key), the
// alternate screen, the cursor hidden and line wrap off. The destructor puts
// back what it found and throws away unread input, so that no key meant for
// the player reaches the shell. On SIGINT, SIGTERM, SIGHUP and SIGQUIT, and
// after a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), a handler
// restores the terminal first and then lets the signal do what it did before.
// One at a time; made and destroyed in the foreground.
#pragma once

#include <termios.h>

#include <array>
#include <csignal>
#include <memory>
#include <string>

namespace fmdeck {

class TerminalMode {
public:
    // Fails (null, with `error` saying why) when in_fd is not a terminal or
    // another TerminalMode lives.
    static std::unique_ptr<TerminalMode> enter(int in_fd, int out_fd, std::string& error);
    ~TerminalMode();
    TerminalMode(const TerminalMode&) = delete;
    TerminalMode& operator=(const TerminalMode&) = delete;

    // Puts the terminal back as it was; safe to call from a signal handler
    // and more than once.
    void restore();

    static constexpr std::array<int, 9> restoring_signals = {
        SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    // What the signal did before this installed its handler.
    const struct sigaction& previous_action(int index) const { return previous_[index]; }

private:
    TerminalMode(int in_fd, int out_fd, const termios& saved);

    int in_fd_;
    int out_fd_;
    termios saved_;
    std::array<struct sigaction, restoring_signals.size()> previous_{};
    volatile sig_atomic_t restored_ = 0;
};

}  // namespace fmdeck
