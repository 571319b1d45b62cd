/*
 * The handler and the object meet in two globals: wake_fd, where to write, and noted, which
 * signals came. The constructor publishes the pipe before it installs handlers, and the destructor
 * undoes this in reverse. The bytes in the pipe only wake the waiter; take reads the notes to
 * learn which signals arrived.
 */
#include "platform/host/signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>

namespace fmdeck {

namespace {

// What the handler reaches: a handler gets no context but the signal's
// number, so the live pipe's write end and its notes are published here.
std::atomic<int> wake_fd{-1};
std::array<std::atomic<bool>, NSIG> noted{};

// The note is stored before the byte is written, so whoever the byte wakes finds it. errno is put
// back because the interrupted code may be about to read it.
void on_watched_signal(int signal_number) {
    const int saved_errno = errno;
    if (signal_number > 0 && signal_number < NSIG) {
        noted[static_cast<size_t>(signal_number)].store(true);
    }
    const int fd = wake_fd.load();
    if (fd >= 0) {
        const char byte = static_cast<char>(signal_number);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);  // full: awake already
    }
    errno = saved_errno;
}

}  // namespace

SignalPipe::SignalPipe(std::initializer_list<int> signals) {
    int fds[2];
    // Non-blocking at both ends: a full pipe must not hold up the handler, and the drain in take
    // must end once the pipe is empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    int none = -1;
    // Succeeds only while no other pipe is published; otherwise this object keeps fd() at -1 and
    // watches nothing.
    if (!wake_fd.compare_exchange_strong(none, fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;  // another one lives
    }
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    for (const int signal_number : signals) {
        // Clears a note left from an earlier pipe before the new handler can set one.
        noted[static_cast<size_t>(signal_number)].store(false);
        auto slot =
            std::make_unique<SignalHandlerSlot>(signal_number, on_watched_signal, SA_RESTART);
        if (slot->installed()) {
            watched_.push_back(signal_number);
            slots_.push_back(std::move(slot));
        }
    }
}

SignalPipe::~SignalPipe() {
    // Slots go first, while the descriptor their handler writes to is still open.
    slots_.clear();
    if (write_fd_ >= 0) {
        wake_fd.store(-1);
        ::close(write_fd_);
        ::close(read_fd_);
    }
}

bool SignalPipe::watches(int signal_number) const {
    return std::find(watched_.begin(), watched_.end(), signal_number) != watched_.end();
}

std::vector<int> SignalPipe::take() {
    std::vector<int> came;
    if (read_fd_ < 0) {
        return came;
    }
    char bytes[64];
    // Drained before the notes are read: a signal landing in between leaves its byte, at worst
    // causing one empty wake-up. The other order could swallow the byte of a signal not yet seen.
    while (::read(read_fd_, bytes, sizeof bytes) > 0) {
    }
    for (const int signal_number : watched_) {
        if (noted[static_cast<size_t>(signal_number)].exchange(false)) {
            came.push_back(signal_number);
        }
    }
    return came;
}

void SignalPipe::stop_the_process() {
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction mine {};
    // With the handler in place, raise would merely note the signal, so the default action stands
    // in until the process continues.
    sigaction(SIGTSTP, &stop, &mine);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &mine, nullptr);
}

bool SignalPipe::is_quitting(int signal_number) {
    return std::find(std::begin(quitting_signals), std::end(quitting_signals), signal_number) !=
           std::end(quitting_signals);
}

}  // namespace fmdeck
