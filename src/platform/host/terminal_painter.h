// Paints the VGA's text screen on a terminal: one terminal cell per text
// cell, the glyph's closest Unicode character (through the 256-entry glyph
// table, matched again whenever the font changes), the DAC's colours as
// 24-bit colour or, for a terminal without it, the nearest of the 256-colour
// palette. It remembers what the terminal shows and sends only the cells
// that changed. It produces bytes; the terminal renderer writes them.
// Foreground only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/glyph_match.h"
#include "platform/pc/vga.h"

namespace fmdeck {

enum class ColourDepth { true_colour, palette_256 };

// The colour depth that the environment says the terminal has: 24-bit when
// COLORTERM is "truecolor" or "24bit", else 256 colours.
ColourDepth colour_depth_from_environment();

// The 256-colour palette entry (16-255) nearest to 0xRRGGBB.
uint8_t nearest_palette_256(uint32_t rgb);

class TerminalPainter {
public:
    explicit TerminalPainter(ColourDepth depth) : depth_(depth) {}

    // The bytes that bring the terminal from what it shows to the VGA's
    // picture, starting at the top-left cell; empty when nothing changed.
    std::string paint(const Vga& vga);
    // The terminal was cleared or resized: the next paint sends every cell.
    void forget();

    // What a terminal smaller than the screen shows instead.
    static std::string too_small_message(int columns, int rows, int needed_columns,
                                         int needed_rows);

private:
    struct Shown {
        uint8_t code = 0;
        bool inverted = false;
        uint32_t foreground = 0;
        uint32_t background = 0;
        bool operator==(const Shown&) const = default;
    };

    void colour(std::string& out, bool foreground, uint32_t rgb);

    ColourDepth depth_;
    GlyphTable glyphs_;
    std::vector<Shown> shown_;  // empty when the terminal's content is unknown
    int shown_rows_ = 0;
    bool colours_known_ = false;
    uint32_t current_foreground_ = 0;
    uint32_t current_background_ = 0;
};

}  // namespace fmdeck
