// Paints the VGA's text screen on a terminal in text mode: one terminal
// cell per text cell, each by its code and attribute alone: the code as its
// character or stand-in (through the 256-entry glyph table, chosen again
// whenever the font changes), the attribute's two colours as the
// terminal's colours, attributes and stand-ins show them (TerminalColours).
// It remembers what the terminal shows and sends only the cells that
// changed. The screen goes where a layout puts it (terminal_layout.h): the
// rows and columns it shows, and in the rest of those rows the margins in
// the backdrop's colour (a blank cell of the top-left cell's attribute). It
// produces bytes; the terminal renderer writes them. Foreground only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/terminal_charset.h"
#include "platform/host/terminal_colours.h"
#include "platform/host/terminal_glyphs.h"
#include "platform/host/terminal_layout.h"
#include "platform/pc/vga.h"

namespace fmdeck {

class TerminalPainter {
public:
    TerminalPainter(ColourDepth depth, CharacterSet charset,
                    std::optional<FontRepertoire> repertoire = std::nullopt);

    // The bytes that bring the terminal from what it shows to the VGA's
    // picture, starting at the top-left cell; empty when nothing changed.
    std::string paint(const Vga& vga);
    // The same, as `layout` places the screen on a terminal `width` columns
    // wide; a new layout or width sends every cell of it.
    std::string paint(const Vga& vga, const TerminalLayout& layout, int width);
    // The terminal was cleared or resized: the next paint sends every cell.
    void forget();
    // Something else was written with other attributes (the host's line
    // below the screen): the next paint sets its own first.
    void forget_style() {
        attributes_known_ = false;
        colours_known_ = false;
    }

private:
    struct Shown {
        uint8_t code = 0;
        CellStyle style;  // with an inverted stand-in's colours swapped
        bool operator==(const Shown&) const = default;
    };
    void append_style(std::string& out, const CellStyle& style);
    // How a cell of that code and attribute is shown, and with which glyph.
    Shown look(uint8_t code, uint8_t attribute, bool blinking, const TerminalGlyph*& glyph);

    TerminalGlyphs glyphs_;
    TerminalColours colours_;
    std::vector<Shown> shown_;  // per cell; empty when the terminal's content is unknown
    TerminalLayout layout_;     // what shown_ is of
    int width_ = 0;
    // What the terminal draws in now: its attributes, and its colours once
    // known.
    bool attributes_known_ = false;
    bool colours_known_ = false;
    CellStyle current_;
};

}  // namespace fmdeck
