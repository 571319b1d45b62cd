#include "platform/host/terminal_renderer.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace fmdeck {

std::unique_ptr<TerminalRenderer> TerminalRenderer::open(Vga& vga, BiosKeyboard& keyboard,
                                                         ColourDepth depth, std::string& error,
                                                         int in_fd, int out_fd) {
    std::unique_ptr<TerminalMode> mode = TerminalMode::enter(in_fd, out_fd, error);
    if (mode == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<TerminalRenderer>(
        new TerminalRenderer(vga, keyboard, depth, std::move(mode), in_fd, out_fd));
}

TerminalRenderer::TerminalRenderer(Vga& vga, BiosKeyboard& keyboard, ColourDepth depth,
                                   std::unique_ptr<TerminalMode> mode, int in_fd, int out_fd)
    : vga_(vga),
      keyboard_(keyboard),
      mode_(std::move(mode)),
      painter_(depth),
      in_fd_(in_fd),
      out_fd_(out_fd) {}

TerminalRenderer::~TerminalRenderer() {
    if (title_set_) {
        send("\x1b[23;0t");  // the title saved before ours
    }
}

void TerminalRenderer::set_title(std::string_view title) {
    std::string bytes = title_set_ ? "" : "\x1b[22;0t";  // save the terminal's title first
    bytes += "\x1b]2;";
    for (const char c : title) {
        bytes += c >= 0x20 && c < 0x7F ? c : '?';
    }
    bytes += '\x07';
    send(bytes);
    title_set_ = true;
}

bool TerminalRenderer::serve() {
    const auto now = std::chrono::steady_clock::now();
    read_keys(now);
    if (now - last_present_ < frame_interval) {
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
    pollfd input{in_fd_, POLLIN, 0};
    // A signal (the terminal resized) ends the wait early as well.
    ::poll(&input, 1, static_cast<int>(std::max<int64_t>(milliseconds, 0)));
}

void TerminalRenderer::read_keys(std::chrono::steady_clock::time_point now) {
    char bytes[256];
    for (;;) {
        const ssize_t count = ::read(in_fd_, bytes, sizeof bytes);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        last_input_ = now;
        for (const KeyStroke& stroke : decoder_.feed({bytes, static_cast<size_t>(count)})) {
            keyboard_.type(stroke);
        }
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
    while (size > 0) {
        const ssize_t written = ::write(out_fd_, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{out_fd_, POLLOUT, 0};  // the terminal is busy: wait for room
            ::poll(&ready, 1, 100);
            continue;
        }
        if (written <= 0) {
            return;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

}  // namespace fmdeck
