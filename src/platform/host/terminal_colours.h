// The colours of the terminal's text mode: how many the terminal has, and
// how each cell's two text colours of the VGA's 16 are shown there.
//
// A terminal that says it has 24-bit colour gets the DAC's colours as they
// are. With a palette (xterm's 256 colours: the 6x6x6 cube and the grey
// ramp, the 16 entries below them differing from terminal to terminal and
// never chosen; or xterm's default 16, of which a terminal of 8 colours
// takes only the first 8 as backgrounds and all 16 as text, the bright ones
// by SGR 90-97) a background is the entry nearest to its colour by CIEDE2000,
// and a text colour the nearest entry whose WCAG contrast with that
// background is at least the VGA's own or 4.5:1, whichever is lower; text
// of another colour than its background never takes the background's entry.
// Where a text colour falls on the same entry as a lighter one over the
// same background, its cells show their faint stand-in (an unlit meter
// cell beside lit ones), so that what the colours told apart stays apart.
//
// Without colour (a terminal that has none, or NO_COLOR) a cell is shown by
// attributes and stand-ins: reverse video where the background is the
// lighter of the two colours and not dark (a selected line), bold for light
// text, the faint stand-in for other text or a glyph below 3:1 (the contrast WCAG asks of
// graphics) against its background; an empty cell on a light background is
// a space in reverse video, on a middling one the shade stand-in (the two
// parts of a progress bar). Foreground only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/terminfo.h"

namespace fmdeck {

enum class ColourDepth { direct, palette_256, ansi_16, ansi_8, none };

// What the environment (a variable's value, or null) and the terminfo entry
// say. None for NO_COLOR set and not empty. 24-bit colour for
// COLORTERM=truecolor or 24bit, terminfo's RGB or Tc, or a terminal known to
// have it when no multiplexer sits in between (kitty, WezTerm, Ghostty,
// foot, Alacritty, Konsole, iTerm2, xterm, VTE-based terminals, Windows
// Terminal, a TERM ending in -direct: xterm built without direct colour
// takes 24-bit colours to its nearest own). Else terminfo's count: 256
// colours (or TERM says 256color), 16, 8; none for an entry without colours
// (vt100, vt220); 8 for a terminal without an entry.
ColourDepth colour_depth_for(const std::function<const char*(const char*)>& environment,
                             const std::optional<TerminfoFacts>& terminfo);
ColourDepth colour_depth_from_environment();

// The palette entry of `depth` (16-255, or 0-15, or 0-7) nearest to
// 0xRRGGBB by CIEDE2000, as a background.
uint8_t nearest_palette_colour(uint32_t rgb, ColourDepth depth);
// A colour in CIELAB (D65), and the CIEDE2000 difference of two.
struct CieLab {
    double l = 0;
    double a = 0;
    double b = 0;
};
CieLab cielab_of(uint32_t rgb);
double ciede2000(const CieLab& first, const CieLab& second);
// xterm's default colour of palette entry `entry` (0-255), 0xRRGGBB.
uint32_t xterm_colour(uint8_t entry);
// The WCAG contrast ratio of two 0xRRGGBB colours, 1 to 21.
double contrast_ratio(uint32_t first, uint32_t second);

// Which stand-in a cell shows.
enum class StandIn : uint8_t {
    own,    // its glyph's
    faint,  // its glyph's faint one (a glyph without one keeps its own)
    shade,  // an empty cell's shade
};

// How a cell is shown: its colours (0xRRGGBB in direct colour, else palette
// numbers; none without colour), its attributes and its stand-in.
struct CellStyle {
    uint32_t foreground = 0;
    uint32_t background = 0;
    bool bold = false;
    bool reverse = false;
    StandIn stand_in = StandIn::own;
    bool operator==(const CellStyle&) const = default;
};

class TerminalColours {
public:
    explicit TerminalColours(ColourDepth depth);

    ColourDepth depth() const { return depth_; }
    // Takes the 16 text colours (0xRRGGBB); cheap when they are those
    // taken last.
    void set_text_colours(const std::array<uint32_t, 16>& rgb);

    // The look of a cell in text colours `foreground` on `background`,
    // whose glyph has ink or is empty.
    CellStyle style(uint8_t foreground, uint8_t background, bool ink);

    // Appends the escape sequence that selects `colour`; nothing without
    // colour.
    void append_sgr(std::string& out, bool foreground, uint32_t colour) const;

private:
    void choose_row(uint8_t background);
    CellStyle monochrome(uint8_t foreground, uint8_t background, bool ink) const;

    ColourDepth depth_;
    bool known_ = false;
    std::array<uint32_t, 16> rgb_{};
    // Per background: its entry, whether its row of text colours is chosen,
    // and per text colour its entry and whether it shows faint.
    std::array<uint32_t, 16> background_{};
    std::array<bool, 16> row_chosen_{};
    std::array<std::array<uint32_t, 16>, 16> foreground_{};
    std::array<std::array<bool, 16>, 16> faint_{};
};

}  // namespace fmdeck
