#include "platform/host/terminal_mode.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace fmdeck {

namespace {

// Entering: the alternate screen, the cursor hidden, no line wrap, the
// screen cleared. Leaving undoes each.
constexpr char enter_sequence[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
constexpr char leave_sequence[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// The one place where state is reached without an owner: a signal handler
// gets no context but the signal's number, so the live TerminalMode is
// published here for it.
std::atomic<TerminalMode*> active_mode{nullptr};

void write_fully(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void on_restoring_signal(int signal_number) {
    TerminalMode* mode = active_mode.exchange(nullptr);
    bool handed_back = false;
    if (mode != nullptr) {
        mode->restore();
        for (size_t i = 0; i < TerminalMode::restoring_signals.size(); ++i) {
            if (TerminalMode::restoring_signals[i] == signal_number) {
                sigaction(signal_number, &mode->previous_action(static_cast<int>(i)), nullptr);
                handed_back = true;
            }
        }
    }
    if (!handed_back) {
        std::signal(signal_number, SIG_DFL);
    }
    // Blocked until this handler returns; then the earlier disposition acts.
    // A fault signal instead strikes again when its instruction reruns.
    raise(signal_number);
}

}  // namespace

std::unique_ptr<TerminalMode> TerminalMode::enter(int in_fd, int out_fd, std::string& error) {
    termios saved{};
    if (!isatty(in_fd) || !isatty(out_fd) || tcgetattr(in_fd, &saved) != 0) {
        error = "the terminal display needs a terminal on standard input and output";
        return nullptr;
    }
    if (active_mode.load() != nullptr) {
        error = "the terminal is already in use";
        return nullptr;
    }
    termios raw = saved;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_lflag |= ISIG;  // Ctrl+C and Ctrl+\ still reach us as signals
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;  // reads return at once
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;  // a stopped player would leave the terminal raw
    if (tcsetattr(in_fd, TCSAFLUSH, &raw) != 0) {
        error = std::string("cannot set up the terminal: ") + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<TerminalMode> mode(new TerminalMode(in_fd, out_fd, saved));
    write_fully(out_fd, enter_sequence, sizeof enter_sequence - 1);
    active_mode.store(mode.get());
    struct sigaction action {};
    action.sa_handler = on_restoring_signal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < restoring_signals.size(); ++i) {
        sigaction(restoring_signals[i], &action, &mode->previous_[i]);
    }
    return mode;
}

TerminalMode::TerminalMode(int in_fd, int out_fd, const termios& saved)
    : in_fd_(in_fd), out_fd_(out_fd), saved_(saved) {}

TerminalMode::~TerminalMode() {
    TerminalMode* self = this;
    if (active_mode.compare_exchange_strong(self, nullptr)) {
        for (size_t i = 0; i < restoring_signals.size(); ++i) {
            sigaction(restoring_signals[i], &previous_[i], nullptr);
        }
    }
    restore();
}

void TerminalMode::restore() {
    if (restored_ != 0) {
        return;
    }
    restored_ = 1;
    write_fully(out_fd_, leave_sequence, sizeof leave_sequence - 1);
    tcsetattr(in_fd_, TCSAFLUSH, &saved_);
    tcflush(in_fd_, TCIFLUSH);
}

}  // namespace fmdeck
