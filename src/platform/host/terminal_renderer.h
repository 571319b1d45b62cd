// The terminal display: shows the VGA's text screen on the terminal the
// player was started from, and turns the terminal's keys into BIOS keyboard
// strokes. It is the keyboard's host: every key poll serves it, in the
// foreground. It presents at most 60 frames a second and only when the
// picture changed. While it lives the terminal is in raw mode on the
// alternate screen (see TerminalMode); destroying it gives the terminal back.
//
// On opening it asks the terminal what it can do (TerminalQuestions) and
// reads the answers before any key, with a short wait. Where the terminal
// shows pictures (kitty's graphics or sixel, and it tells its cells' size
// in pixels) the screen is shown as its exact pixels (TerminalPicture);
// elsewhere, in text mode, as characters (TerminalPainter) in the
// locale's character set, with the stand-ins of the width the terminal
// gives ambiguous characters (measured, or two columns in Chinese,
// Japanese and Korean locales), laid out for the terminal's size
// (terminal_layout.h): the whole screen, the part of it that holds the
// player, or a compact view with the host's status.
//
// It draws on the controlling terminal (/dev/tty), so that standard output
// may go elsewhere. Signals reach it through a SignalPipe that its wait
// watches beside the keys: SIGINT, SIGTERM and SIGHUP type the quit keys
// (Esc, Alt+X) and are remembered for the exit status; SIGTSTP gives the
// terminal back and stops the process, SIGCONT takes the terminal again and
// paints the whole picture. A terminal that goes away (its input ends, a
// read or write fails as after a hangup) ends the player the same way, as
// a hangup would, and is not touched again.
//
// Every key the terminal sends reaches the keyboard, in order: the
// terminal is read while fewer than `keys_read_ahead` wait in the
// keyboard's queue, and keeps the rest until the program has read them.
// The host's keys are the characters that name them (a terminal sends no
// keys, only what they type), and F1. A key's effect is shown at once:
// once the program has read every key that came, the next poll presents,
// outside the pace of the frames.
//
// The host's lines go in the rows that the screen leaves, wrapped to the
// terminal's width: its line (the compact view adds the player's line, in
// place of the screen's status); the host's help there too when they hold
// it, else in the terminal's place of the screen until the next key.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/display/display.h"
#include "platform/display/frame_pacer.h"
#include "platform/host/printable_name.h"
#include "platform/host/signal_pipe.h"
#include "platform/host/terminal_keys.h"
#include "platform/host/terminal_layout.h"
#include "platform/host/terminal_mode.h"
#include "platform/host/terminal_painter.h"
#include "platform/host/terminal_picture.h"
#include "platform/host/terminal_queries.h"
#include "platform/pc/bios_keyboard.h"
#include "platform/pc/vga.h"

namespace fmdeck {

// How the screen is shown: as pictures where the terminal can (automatic),
// as text, or in one protocol whatever the terminal answers.
enum class PictureChoice { automatic, text, sixel, kitty };
// The width of East Asian ambiguous characters: measured, or as given.
enum class WidthChoice { automatic, narrow, wide };

struct TerminalSettings {
    std::optional<ColourDepth> colours;  // none: what the environment says
    PictureChoice picture = PictureChoice::automatic;
    WidthChoice ambiguous_width = WidthChoice::automatic;
};

// The picture mode that a terminal's answers allow under `choice`, if any:
// kitty's protocol where the terminal has it, else sixel where it has that
// and at least 16 colour registers; always the protocol named. A picture
// also needs the cells' size in pixels.
std::optional<PictureProtocol> choose_picture(PictureChoice choice, const TerminalAnswers& answers,
                                              bool cell_size_known);
// The width of ambiguous characters: as chosen, else as the terminal drew
// the samples, else by the locale.
AmbiguousWidth choose_ambiguous_width(WidthChoice choice, const TerminalAnswers& answers,
                                      bool east_asian);

class TerminalRenderer : public Display {
public:
    static constexpr std::chrono::microseconds frame_interval{1'000'000 / 60};
    // How long a lone ESC waits for the rest of a sequence before it counts
    // as the Esc key.
    static constexpr std::chrono::milliseconds escape_wait{40};
    // How many keys may wait in the keyboard's queue before the terminal is
    // left to hold the rest.
    static constexpr size_t keys_read_ahead = 1024;

    // Null, with `error` saying why, when there is no terminal to use. On
    // the terminal `fd` (read and written), or -1: the controlling
    // terminal, else standard input and output when both are terminals.
    static std::unique_ptr<TerminalRenderer> open(Vga& vga, BiosKeyboard& keyboard,
                                                  const TerminalSettings& settings,
                                                  SignalPipe& signals, std::string& error,
                                                  int fd = -1);
    // Why the terminal named by TERM cannot show the player (it cannot move
    // the cursor: unset, empty or "dumb"), or empty when it can.
    static std::string unusable_terminal_type(const char* term);
    // How long the terminal has to answer its questions.
    static constexpr std::chrono::milliseconds answer_wait{500};
    // Half a period of the VGA's blinking: 16 of its 70 frames a second.
    static constexpr std::chrono::microseconds blink_phase{1'000'000 * 16 / 70};
    ~TerminalRenderer() override;

    bool serve() override;
    // Waits for a key on the terminal, until a frame or the end of an
    // escape sequence is due, or `longest` at most.
    void wait(std::chrono::microseconds longest) override;
    // Shows a title (UTF-8, names in it through utf8_name) in the
    // terminal's title bar, in the locale's character set through
    // terminal_text; the terminal's own title comes back at the end.
    void set_title(std::string_view title) override;
    void set_host_line(std::string_view line) override;
    void set_player_line(std::string_view line) override;
    void show_help(const std::vector<std::string>& lines) override;
    // The picture mode in use, if any.
    std::optional<PictureProtocol> picture_protocol() const;
    // The signal that ended the player (SIGHUP when the terminal went away),
    // or 0.
    int quit_signal() const override { return quit_signal_; }

private:
    TerminalRenderer(Vga& vga, BiosKeyboard& keyboard, SignalPipe& signals,
                     std::unique_ptr<TerminalMode> mode, TerminalPainter painter,
                     std::unique_ptr<TerminalPicture> picture, int fd, bool owns_fd);
    void take_signals();
    void quit(int signal_number);
    void read_keys(std::chrono::steady_clock::time_point now);
    void type_keys(std::string_view bytes);
    void take_strokes(const std::vector<KeyStroke>& strokes);
    bool close_help() override;
    void paint_anew();
    std::vector<std::string> wrapped(std::string_view text) const;
    std::vector<std::string> help_lines(int width) const;
    bool present(std::chrono::steady_clock::time_point now);
    bool present_text();
    bool present_picture(const TerminalGeometry& geometry, bool blink_visible);
    bool help_in_place_of_the_screen();
    void append_host_rows(std::string& out, int first_row, int count,
                          const std::vector<std::string>& lines);
    void send(const std::string& bytes);

    Vga& vga_;
    BiosKeyboard& keyboard_;
    SignalPipe& signals_;
    std::unique_ptr<TerminalMode> mode_;
    TerminalPainter painter_;
    std::unique_ptr<TerminalPicture> picture_;  // null in text mode
    int cell_width_ = 0;                        // pixels, as the terminal answered; 0 unknown
    int cell_height_ = 0;
    AnswerFilter answers_;
    TerminalKeyDecoder decoder_;
    int in_fd_;
    int out_fd_;
    bool owns_fd_;
    bool gone_ = false;  // the terminal went away
    int quit_signal_ = 0;
    FramePacer pacer_{frame_interval};
    std::chrono::steady_clock::time_point last_input_{};
    std::chrono::steady_clock::time_point opened_{};
    // The screen's generation that the picture shows; none when it is to be
    // drawn anew.
    std::optional<uint64_t> shown_generation_;
    bool shown_blink_visible_ = true;
    bool title_set_ = false;
    NameCharset title_charset_ = NameCharset::ascii();  // the locale's
    int columns_ = 0;
    int rows_ = 0;
    // Keys came whose effect the terminal does not show yet.
    bool keys_unanswered_ = false;
    bool clear_due_ = true;  // the terminal is to be cleared and painted anew
    TerminalLayout layout_;  // in text mode, as shown
    std::string host_line_;
    std::string player_line_;
    std::vector<std::string> host_shown_;  // the host's rows, as shown
    std::vector<std::string> help_;
    bool help_shown_ = false;  // in the terminal's place of the screen
};

}  // namespace fmdeck
