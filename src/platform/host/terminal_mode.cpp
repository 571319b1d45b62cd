#include "platform/host/terminal_mode.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/host/full_writes.h"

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

void on_ending_signal(int signal_number) {
    TerminalMode* mode = active_mode.load();
    if (mode == nullptr) {
        signal(signal_number, SIG_DFL);
        raise(signal_number);
        return;
    }
    mode->restore();
    if (const SignalHandlerSlot* slot = mode->slot_of(signal_number)) {
        slot->pass_on();  // acts once this returns; a fault strikes again when its instruction
                          // reruns
    }
}

}  // namespace

std::unique_ptr<TerminalMode> TerminalMode::enter(int in_fd, int out_fd, const SignalPipe& signals,
                                                  std::string& error) {
    termios saved{};
    if (!isatty(in_fd) || !isatty(out_fd) || tcgetattr(in_fd, &saved) != 0) {
        error = "the terminal display needs a terminal";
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
    raw.c_lflag |= ISIG;  // Ctrl+C, Ctrl+Z and Ctrl+\ still reach us as signals
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;  // reads return at once
    raw.c_cc[VTIME] = 0;
    std::unique_ptr<TerminalMode> mode(new TerminalMode(in_fd, out_fd, saved, raw));
    if (tcsetattr(in_fd, TCSAFLUSH, &raw) != 0) {
        error = std::string("cannot set up the terminal: ") + std::strerror(errno);
        mode->restored_ = 1;
        return nullptr;
    }
    write_fully(out_fd, enter_sequence, sizeof enter_sequence - 1);
    active_mode.store(mode.get());
    for (const int signal_number : process_ending_signals()) {
        if (!signals.watches(signal_number)) {
            mode->slots_.push_back(
                std::make_unique<SignalHandlerSlot>(signal_number, on_ending_signal));
        }
    }
    return mode;
}

TerminalMode::TerminalMode(int in_fd, int out_fd, const termios& saved, const termios& raw)
    : in_fd_(in_fd), out_fd_(out_fd), saved_(saved), raw_(raw) {}

TerminalMode::~TerminalMode() {
    slots_.clear();  // the handlers before ours are back
    TerminalMode* self = this;
    active_mode.compare_exchange_strong(self, nullptr);
    restore();
}

const SignalHandlerSlot* TerminalMode::slot_of(int signal_number) const {
    for (const auto& slot : slots_) {
        if (slot->signal_number() == signal_number) {
            return slot.get();
        }
    }
    return nullptr;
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

void TerminalMode::suspend() {
    if (restored_ != 0) {
        return;
    }
    write_fully(out_fd_, leave_sequence, sizeof leave_sequence - 1);
    tcsetattr(in_fd_, TCSADRAIN, &saved_);
}

void TerminalMode::resume() {
    if (restored_ != 0) {
        return;
    }
    tcsetattr(in_fd_, TCSADRAIN, &raw_);
    write_fully(out_fd_, enter_sequence, sizeof enter_sequence - 1);
}

}  // namespace fmdeck
