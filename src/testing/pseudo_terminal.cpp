/*
 * A reader thread moves the program's output from the far descriptor into shown_ under lock_ and
 * signals arrived_ after each block. take() and read_until() swap shown_ out, so a byte is handed
 * over once. hang_up() joins the thread before it closes far_fd_, so the poll loop does not meet a
 * closed descriptor.
 */
#include "testing/pseudo_terminal.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace fmdeck {

PseudoTerminal::PseudoTerminal(int columns, int rows, int width_pixels, int height_pixels) {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns),
                 static_cast<unsigned short>(width_pixels),
                 static_cast<unsigned short>(height_pixels)};
    char name[PATH_MAX] = {};
    if (::openpty(&far_fd_, &program_fd_, name, nullptr, &size) != 0) {
        // With both at -1 opened() is false, and with no thread started hang_up() has nothing to
        // join or close.
        far_fd_ = program_fd_ = -1;
        return;
    }
    path_ = name;
    reader_ = std::thread([this] { read_all(); });
}

PseudoTerminal::~PseudoTerminal() {
    hang_up();
    if (program_fd_ >= 0) {
        ::close(program_fd_);
    }
}

std::string PseudoTerminal::take() {
    const std::lock_guard hold(lock_);
    std::string all;
    all.swap(shown_);
    return all;
}

std::string PseudoTerminal::read_until(std::string_view text, std::chrono::milliseconds timeout) {
    std::unique_lock hold(lock_);
    // The whole of shown_ is searched each time, so a text split over two reads is still found,
    // and one already there returns without waiting.
    arrived_.wait_for(hold, timeout, [&] { return shown_.find(text) != std::string::npos; });
    std::string all;
    all.swap(shown_);
    return all;
}

bool PseudoTerminal::type(std::string_view bytes) {
    return far_fd_ >= 0 &&
           ::write(far_fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void PseudoTerminal::hang_up() {
    stop_ = true;
    if (reader_.joinable()) {
        reader_.join();
    }
    if (far_fd_ >= 0) {
        ::close(far_fd_);
        // The destructor calls hang_up() again after a test has; -1 here and joinable() above make
        // that second call harmless.
        far_fd_ = -1;
    }
}

void PseudoTerminal::read_all() {
    char bytes[4096];
    while (!stop_) {
        pollfd ready{far_fd_, POLLIN, 0};
        // The 20 ms limit lets the loop look at stop_ while the program is silent; without it the
        // join could wait forever.
        if (::poll(&ready, 1, 20) <= 0) {
            continue;
        }
        const ssize_t got = ::read(far_fd_, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) {
            continue;  // a signal that the test raised
        }
        if (got <= 0) {
            return;  // the program's side is closed
        }
        const std::lock_guard hold(lock_);
        shown_.append(bytes, static_cast<size_t>(got));
        arrived_.notify_all();
    }
}

}  // namespace fmdeck
