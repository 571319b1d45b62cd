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
// Japanese and Korean locales); a terminal smaller than 80x50 then gets a
// message until it is large enough.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/terminal_keys.h"
#include "platform/host/terminal_mode.h"
#include "platform/host/terminal_painter.h"
#include "platform/host/terminal_picture.h"
#include "platform/host/terminal_queries.h"
#include "platform/pc/bios_keyboard.h"
#include "platform/pc/host_service.h"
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

class TerminalRenderer : public HostService {
public:
    static constexpr std::chrono::microseconds frame_interval{1'000'000 / 60};
    // How long a lone ESC waits for the rest of a sequence before it counts
    // as the Esc key.
    static constexpr std::chrono::milliseconds escape_wait{40};

    // Null, with `error` saying why, when there is no terminal to use.
    static std::unique_ptr<TerminalRenderer> open(Vga& vga, BiosKeyboard& keyboard,
                                                  const TerminalSettings& settings,
                                                  std::string& error, int in_fd = 0,
                                                  int out_fd = 1);
    // How long the terminal has to answer its questions.
    static constexpr std::chrono::milliseconds answer_wait{500};
    // Half a period of the VGA's blinking: 16 of its 70 frames a second.
    static constexpr std::chrono::microseconds blink_phase{1'000'000 * 16 / 70};
    ~TerminalRenderer() override;

    bool serve() override;
    // Waits for a key on the terminal, until a frame or the end of an
    // escape sequence is due, or `longest` at most.
    void wait(std::chrono::microseconds longest) override;
    // Shows a title in the terminal's title bar (printable ASCII only; other
    // bytes become '?'); the terminal's own title comes back at the end.
    void set_title(std::string_view title);
    // The picture mode in use, if any.
    std::optional<PictureProtocol> picture_protocol() const;

private:
    TerminalRenderer(Vga& vga, BiosKeyboard& keyboard, std::unique_ptr<TerminalMode> mode,
                     TerminalPainter painter, std::unique_ptr<TerminalPicture> picture, int in_fd,
                     int out_fd);
    void read_keys(std::chrono::steady_clock::time_point now);
    void type_keys(std::string_view bytes);
    bool present(std::chrono::steady_clock::time_point now);
    bool present_picture(const TerminalGeometry& geometry, bool resized, bool blink_visible);
    void send(const std::string& bytes);

    Vga& vga_;
    BiosKeyboard& keyboard_;
    std::unique_ptr<TerminalMode> mode_;
    TerminalPainter painter_;
    std::unique_ptr<TerminalPicture> picture_;  // null in text mode
    int cell_width_ = 0;                        // pixels, as the terminal answered; 0 unknown
    int cell_height_ = 0;
    AnswerFilter answers_;
    TerminalKeyDecoder decoder_;
    int in_fd_;
    int out_fd_;
    std::chrono::steady_clock::time_point last_present_{};
    std::chrono::steady_clock::time_point last_input_{};
    std::chrono::steady_clock::time_point opened_{};
    uint64_t shown_generation_ = 0;
    bool shown_blink_visible_ = true;
    bool picture_shown_ = false;
    bool too_small_shown_ = false;
    bool title_set_ = false;
    int columns_ = 0;
    int rows_ = 0;
};

}  // namespace fmdeck
