#include "platform/host/terminal_renderer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/host/printable_name.h"
#include "platform/pc/pc_keys.h"

namespace fmdeck {

namespace {

// The terminal the player is run from: the controlling terminal, which
// stays the terminal when standard output goes to a file. -1 when the
// process has none.
int open_controlling_terminal() {
    return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

// Whether a read or write error means the terminal is gone for good.
bool terminal_gone(int error) {
    return error == EIO || error == EPIPE || error == ENXIO || error == EBADF;
}

}  // namespace

std::string TerminalRenderer::unusable_terminal_type(const char* term) {
    if (term == nullptr || term[0] == '\0') {
        return "TERM is not set, so the terminal cannot be told to move its cursor";
    }
    if (std::string_view(term) == "dumb") {
        return "the terminal is a dumb one (TERM=dumb): it cannot move its cursor";
    }
    return {};
}

std::unique_ptr<TerminalRenderer> TerminalRenderer::open(Vga& vga, BiosKeyboard& keyboard,
                                                         ColourDepth depth, SignalPipe& signals,
                                                         std::string& error, int fd) {
    bool owns_fd = false;
    int in_fd = fd;
    int out_fd = fd;
    if (fd < 0) {
        in_fd = out_fd = open_controlling_terminal();
        owns_fd = in_fd >= 0;
        if (in_fd < 0) {
            in_fd = STDIN_FILENO;
            out_fd = STDOUT_FILENO;
        }
    }
    std::unique_ptr<TerminalMode> mode = TerminalMode::enter(in_fd, out_fd, signals, error);
    if (mode == nullptr) {
        if (owns_fd) {
            ::close(in_fd);
        }
        return nullptr;
    }
    auto renderer = std::unique_ptr<TerminalRenderer>(
        new TerminalRenderer(vga, keyboard, depth, signals, std::move(mode), in_fd, owns_fd));
    renderer->out_fd_ = out_fd;
    return renderer;
}

TerminalRenderer::TerminalRenderer(Vga& vga, BiosKeyboard& keyboard, ColourDepth depth,
                                   SignalPipe& signals, std::unique_ptr<TerminalMode> mode, int fd,
                                   bool owns_fd)
    : vga_(vga),
      keyboard_(keyboard),
      signals_(signals),
      mode_(std::move(mode)),
      painter_(depth),
      in_fd_(fd),
      out_fd_(fd),
      owns_fd_(owns_fd) {}

TerminalRenderer::~TerminalRenderer() {
    if (title_set_ && !gone_) {
        send("\x1b[23;0t");  // the title saved before ours
    }
    mode_.reset();
    if (owns_fd_) {
        ::close(in_fd_);
    }
}

void TerminalRenderer::set_title(std::string_view title) {
    std::string bytes = title_set_ ? "" : "\x1b[22;0t";  // save the terminal's title first
    bytes += "\x1b]2;";
    // Only through printable_name: a control character (a BEL or an ESC
    // ends the title early, and what follows acts on the terminal) or a
    // byte that is no UTF-8 never reaches the terminal as it is.
    bytes += printable_name(title);
    bytes += '\x07';
    send(bytes);
    title_set_ = true;
}

bool TerminalRenderer::serve() {
    const auto now = std::chrono::steady_clock::now();
    take_signals();
    if (gone_) {
        return false;
    }
    read_keys(now);
    if (gone_ || now - last_present_ < frame_interval) {
        return false;
    }
    const bool presented = present();
    if (presented) {
        last_present_ = now;
    }
    return presented;
}

void TerminalRenderer::wait(std::chrono::microseconds longest) {
    const auto now = std::chrono::steady_clock::now();
    auto until = next_frame_due(now, last_present_, frame_interval, longest);
    if (decoder_.waiting()) {
        until = std::min(until, last_input_ + escape_wait);
    }
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    // Keys, or a signal through the pipe, end the wait early; a terminal
    // that went away is no longer watched, so that its endless hangup
    // cannot make the wait spin.
    pollfd watched[2] = {{gone_ ? -1 : in_fd_, POLLIN, 0}, {signals_.fd(), POLLIN, 0}};
    ::poll(watched, 2, static_cast<int>(std::max<int64_t>(milliseconds, 0)));
}

void TerminalRenderer::take_signals() {
    for (const int signal_number : signals_.take()) {
        if (SignalPipe::is_quitting(signal_number)) {
            quit(signal_number);
        } else if (signal_number == SIGTSTP && !gone_) {
            // Ctrl+Z: the shell gets its terminal back before the process
            // stops; SIGCONT brings the player back.
            mode_->suspend();
            signals_.stop_the_process();
        } else if (signal_number == SIGCONT && !gone_) {
            // The shell may have set the terminal up its own way meanwhile:
            // raw again, and the whole picture anew.
            mode_->resume();
            painter_.forget();
            picture_shown_ = false;
            too_small_shown_ = false;
            columns_ = 0;
            last_present_ = {};
        }
    }
}

void TerminalRenderer::quit(int signal_number) {
    if (quit_signal_ == 0) {
        quit_signal_ = signal_number;
        type_quit_keys(keyboard_);
    }
}

void TerminalRenderer::read_keys(std::chrono::steady_clock::time_point now) {
    // With no bytes waiting a raw read gives 0, and so does the end of the
    // terminal's input: a look first tells the two apart.
    pollfd input{in_fd_, POLLIN, 0};
    if (::poll(&input, 1, 0) > 0) {
        if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
            (input.revents & POLLIN) == 0) {
            gone_ = true;
        }
        char bytes[256];
        bool any = false;
        while (!gone_) {
            const ssize_t count = ::read(in_fd_, bytes, sizeof bytes);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                gone_ = terminal_gone(errno);
                break;
            }
            if (count == 0) {
                gone_ = !any;  // readable, yet nothing: the input has ended
                break;
            }
            any = true;
            last_input_ = now;
            for (const KeyStroke& stroke : decoder_.feed({bytes, static_cast<size_t>(count)})) {
                keyboard_.type(stroke);
            }
        }
    }
    if (gone_) {
        quit(SIGHUP);
        return;
    }
    if (decoder_.waiting() && now - last_input_ >= escape_wait) {
        for (const KeyStroke& stroke : decoder_.flush()) {
            keyboard_.type(stroke);
        }
    }
}

bool TerminalRenderer::present() {
    winsize size{};
    if (ioctl(out_fd_, TIOCGWINSZ, &size) != 0) {
        size.ws_col = Vga::columns;
        size.ws_row = Vga::max_rows;
    }
    const bool resized = size.ws_col != columns_ || size.ws_row != rows_;
    columns_ = size.ws_col;
    rows_ = size.ws_row;
    if (columns_ < Vga::columns || rows_ < Vga::max_rows) {
        if (too_small_shown_ && !resized) {
            return false;
        }
        send(TerminalPainter::too_small_message(columns_, rows_, Vga::columns, Vga::max_rows));
        too_small_shown_ = true;
        picture_shown_ = false;
        return true;
    }
    if (too_small_shown_ || resized) {
        send("\x1b[0m\x1b[2J");
        painter_.forget();
        too_small_shown_ = false;
        picture_shown_ = false;
    }
    if (picture_shown_ && vga_.generation() == shown_generation_) {
        return false;
    }
    shown_generation_ = vga_.generation();
    picture_shown_ = true;
    const std::string bytes = painter_.paint(vga_);
    if (bytes.empty()) {
        return false;
    }
    send(bytes);
    return true;
}

void TerminalRenderer::send(const std::string& bytes) {
    const char* data = bytes.data();
    size_t size = bytes.size();
    while (size > 0 && !gone_) {
        const ssize_t written = ::write(out_fd_, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{out_fd_, POLLOUT, 0};  // the terminal is busy: wait for room
            ::poll(&ready, 1, 100);
            continue;
        }
        if (written < 0 && terminal_gone(errno)) {
            gone_ = true;
            quit(SIGHUP);
            return;
        }
        if (written <= 0) {
            return;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

}  // namespace fmdeck
