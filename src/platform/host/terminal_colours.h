// The colours of the terminal's text mode: how many the terminal has, and
// which of them shows each of the VGA's 16 text colours.
//
// A terminal that says it has 24-bit colour gets the DAC's colours as they
// are. Otherwise each text colour becomes the entry of the terminal's
// palette nearest to it in CIELAB (the perceptual distance, ΔE*ab) among
// the entries of its own hue: a colour with a clear hue keeps it, so the
// player's blue-grey stays blue rather than the neutral grey that is
// nearer in plain distance; colours close to grey take the nearest of all.
// The 256-colour palette is the 6x6x6 cube and the grey ramp of xterm (the
// 16 entries below them differ from terminal to terminal and are never
// chosen); the 16-colour one is xterm's default. Where a cell's two text
// colours differ, the foreground is never given the background's entry,
// so no text vanishes. Foreground only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/terminfo.h"

namespace fmdeck {

enum class ColourDepth { direct, palette_256, ansi_16 };

// What the environment (a variable's value, or null) and the terminfo entry
// say: 24-bit colour for COLORTERM=truecolor or 24bit, terminfo's RGB or Tc,
// or a terminal known to have it when no multiplexer sits in between
// (kitty, WezTerm, Ghostty, foot, Alacritty, Konsole, iTerm2, xterm, VTE-based
// terminals, Windows Terminal, a TERM ending in -direct: xterm built without
// direct colour takes 24-bit colours to its nearest own); else 256 colours
// when terminfo counts that many or TERM says 256color; else 16.
ColourDepth colour_depth_for(const std::function<const char*(const char*)>& environment,
                             const std::optional<TerminfoFacts>& terminfo);
ColourDepth colour_depth_from_environment();

// The palette entry of `depth` (16-255, or 0-15) that shows 0xRRGGBB.
uint8_t nearest_palette_colour(uint32_t rgb, ColourDepth depth);

class TerminalColours {
public:
    explicit TerminalColours(ColourDepth depth) : depth_(depth) {}

    // Takes the 16 text colours (0xRRGGBB); cheap when they are those
    // taken last.
    void set_text_colours(const std::array<uint32_t, 16>& rgb);

    // A cell's terminal colours: 0xRRGGBB in direct colour, else palette
    // numbers.
    struct Pair {
        uint32_t foreground = 0;
        uint32_t background = 0;
    };
    Pair cell(uint8_t foreground, uint8_t background) const;

    // Appends the escape sequence that selects `colour`.
    void append_sgr(std::string& out, bool foreground, uint32_t colour) const;

private:
    ColourDepth depth_;
    bool known_ = false;
    std::array<uint32_t, 16> rgb_{};
    // Per text colour: its entry, and the next best for a foreground that
    // would otherwise vanish into its background.
    std::array<uint32_t, 16> best_{};
    std::array<uint32_t, 16> second_{};
};

}  // namespace fmdeck
