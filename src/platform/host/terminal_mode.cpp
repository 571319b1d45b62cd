/*
 * Puts a terminal into raw, full-screen use and guarantees a way back. enter saves the settings,
 * switches over and registers an undo for ending signals; the destructor or such a signal then
 * calls restore, which acts once. suspend and resume switch back and forth in between, and do
 * nothing after restore.
 */
#include "platform/host/terminal_mode.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/full_writes.h"

namespace fmdeck {

namespace {

// Entering: the alternate screen, the cursor hidden, no line wrap, the
// screen cleared. Leaving undoes each.
constexpr char enter_sequence[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
constexpr char leave_sequence[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// What a signal that ends the process undoes first.
void restore_on_signal(void* mode) {
    static_cast<TerminalMode*>(mode)->restore();
}

}  // namespace

std::unique_ptr<TerminalMode> TerminalMode::enter(int in_fd, int out_fd, const SignalPipe& signals,
                                                  std::string& error) {
    termios saved{};
    if (!isatty(in_fd) || !isatty(out_fd) || tcgetattr(in_fd, &saved) != 0) {
        error = "the terminal display needs a terminal";
        return nullptr;
    }
    // One terminal mode at a time: a second one would save the raw settings as those to return to.
    if (UndoOnEndingSignal::is_registered(&restore_on_signal)) {
        error = "the terminal is already in use";
        return nullptr;
    }
    termios raw = saved;
    // Without ICRNL, Enter arrives as a carriage return; without ISTRIP, bytes keep bit 7, which
    // UTF-8 and 8-bit meta keys need.
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_lflag |= ISIG;  // Ctrl+C, Ctrl+Z and Ctrl+\ still reach us as signals
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    // With both at 0, a read that returns 0 bytes means no key is waiting, not the end of input.
    raw.c_cc[VMIN] = 0;  // reads return at once
    raw.c_cc[VTIME] = 0;
    std::unique_ptr<TerminalMode> mode(new TerminalMode(in_fd, out_fd, saved, raw));
    if (tcsetattr(in_fd, TCSAFLUSH, &raw) != 0) {
        error = std::string("cannot set up the terminal: ") + std::strerror(errno);
        // Nothing was changed, so the destructor must not send the leave sequence.
        mode->restored_ = 1;
        return nullptr;
    }
    write_fully(out_fd, enter_sequence, sizeof enter_sequence - 1);
    // The undo holds a plain pointer to the mode, so the destructor drops it before the object
    // goes.
    mode->undo_.emplace(&restore_on_signal, mode.get(), signals.watched());
    return mode;
}

TerminalMode::TerminalMode(int in_fd, int out_fd, const termios& saved, const termios& raw)
    : in_fd_(in_fd), out_fd_(out_fd), saved_(saved), raw_(raw) {}

TerminalMode::~TerminalMode() {
    undo_.reset();  // the handlers before ours are back
    restore();
}

void TerminalMode::restore() {
    if (restored_ != 0) {
        return;
    }
    // Set before the work, so a call that comes in midway returns at once.
    restored_ = 1;
    write_fully(out_fd_, leave_sequence, sizeof leave_sequence - 1);
    tcsetattr(in_fd_, TCSAFLUSH, &saved_);
    tcflush(in_fd_, TCIFLUSH);
}

void TerminalMode::suspend() {
    if (restored_ != 0) {
        return;
    }
    write_fully(out_fd_, leave_sequence, sizeof leave_sequence - 1);
    // restored_ stays 0, so resume and the final restore still work. TCSADRAIN keeps unread keys,
    // where restore's TCSAFLUSH discards them.
    tcsetattr(in_fd_, TCSADRAIN, &saved_);
}

void TerminalMode::resume() {
    if (restored_ != 0) {
        return;
    }
    tcsetattr(in_fd_, TCSADRAIN, &raw_);
    // This clears the screen, so the whole picture has to be drawn again afterwards.
    write_fully(out_fd_, enter_sequence, sizeof enter_sequence - 1);
}

}  // namespace fmdeck
