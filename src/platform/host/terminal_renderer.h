// The terminal display: shows the VGA's text screen on the terminal the
// player was started from, and turns the terminal's keys into BIOS keyboard
// strokes. It is the keyboard's host: every key poll serves it, in the
// foreground. It presents at most 60 frames a second and only when the
// picture changed; a terminal smaller than the screen gets a message until
// it is large enough. While it lives the terminal is in raw mode on the
// alternate screen (see TerminalMode); destroying it gives the terminal back.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/terminal_keys.h"
#include "platform/host/terminal_mode.h"
#include "platform/host/terminal_painter.h"
#include "platform/pc/bios_keyboard.h"
#include "platform/pc/host_service.h"
#include "platform/pc/vga.h"

namespace fmdeck {

class TerminalRenderer : public HostService {
public:
    static constexpr std::chrono::microseconds frame_interval{1'000'000 / 60};
    // How long a lone ESC waits for the rest of a sequence before it counts
    // as the Esc key.
    static constexpr std::chrono::milliseconds escape_wait{40};

    // Null, with `error` saying why, when there is no terminal to use.
    static std::unique_ptr<TerminalRenderer> open(Vga& vga, BiosKeyboard& keyboard,
                                                  ColourDepth depth, std::string& error,
                                                  int in_fd = 0, int out_fd = 1);
    ~TerminalRenderer() override;

    bool serve() override;
    // Waits for a key on the terminal, until a frame or the end of an
    // escape sequence is due, or `longest` at most.
    void wait(std::chrono::microseconds longest) override;
    // Shows a title in the terminal's title bar (printable ASCII only; other
    // bytes become '?'); the terminal's own title comes back at the end.
    void set_title(std::string_view title);

private:
    TerminalRenderer(Vga& vga, BiosKeyboard& keyboard, ColourDepth depth,
                     std::unique_ptr<TerminalMode> mode, int in_fd, int out_fd);
    void read_keys(std::chrono::steady_clock::time_point now);
    bool present();
    void send(const std::string& bytes);

    Vga& vga_;
    BiosKeyboard& keyboard_;
    std::unique_ptr<TerminalMode> mode_;
    TerminalPainter painter_;
    TerminalKeyDecoder decoder_;
    int in_fd_;
    int out_fd_;
    std::chrono::steady_clock::time_point last_present_{};
    std::chrono::steady_clock::time_point last_input_{};
    uint64_t shown_generation_ = 0;
    bool picture_shown_ = false;
    bool too_small_shown_ = false;
    bool title_set_ = false;
    int columns_ = 0;
    int rows_ = 0;
};

}  // namespace fmdeck
