// The terminal display: shows the VGA's text screen on the terminal the
// player was started from, and turns the terminal's keys into BIOS keyboard
// strokes. It is the keyboard's host: every key poll serves it, in the
// foreground. It presents at most 60 frames a second and only when the
// picture changed; a terminal smaller than the screen gets a message until
// it is large enough. While it lives the terminal is in raw mode on the
// alternate screen (see TerminalMode); destroying it gives the terminal back.
//
// It draws on the controlling terminal (/dev/tty), so that standard output
// may go elsewhere. Signals reach it through a SignalPipe that its wait
// watches beside the keys: SIGINT, SIGTERM and SIGHUP type the quit keys
// (Esc, Alt+X) and are remembered for the exit status; SIGTSTP gives the
// terminal back and stops the process, SIGCONT takes the terminal again and
// paints the whole picture. A terminal that goes away (its input ends, a
// read or write fails as after a hangup) ends the player the same way, as
// a hangup would, and is not touched again.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/signal_pipe.h"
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

    // Null, with `error` saying why, when there is no terminal to use. On
    // the terminal `fd` (read and written), or -1: the controlling
    // terminal, else standard input and output when both are terminals.
    static std::unique_ptr<TerminalRenderer> open(Vga& vga, BiosKeyboard& keyboard,
                                                  ColourDepth depth, SignalPipe& signals,
                                                  std::string& error, int fd = -1);
    // Why the terminal named by TERM cannot show the player (it cannot move
    // the cursor: unset, empty or "dumb"), or empty when it can.
    static std::string unusable_terminal_type(const char* term);
    ~TerminalRenderer() override;

    bool serve() override;
    // Waits for a key on the terminal, until a frame or the end of an
    // escape sequence is due, or `longest` at most.
    void wait(std::chrono::microseconds longest) override;
    // Shows a title in the terminal's title bar, through printable_name;
    // the terminal's own title comes back at the end.
    void set_title(std::string_view title);
    // The signal that ended the player (SIGHUP when the terminal went away),
    // or 0.
    int quit_signal() const { return quit_signal_; }

private:
    TerminalRenderer(Vga& vga, BiosKeyboard& keyboard, ColourDepth depth, SignalPipe& signals,
                     std::unique_ptr<TerminalMode> mode, int fd, bool owns_fd);
    void take_signals();
    void quit(int signal_number);
    void read_keys(std::chrono::steady_clock::time_point now);
    bool present();
    void send(const std::string& bytes);

    Vga& vga_;
    BiosKeyboard& keyboard_;
    SignalPipe& signals_;
    std::unique_ptr<TerminalMode> mode_;
    TerminalPainter painter_;
    TerminalKeyDecoder decoder_;
    int in_fd_;
    int out_fd_;
    bool owns_fd_;
    bool gone_ = false;  // the terminal went away
    int quit_signal_ = 0;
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
