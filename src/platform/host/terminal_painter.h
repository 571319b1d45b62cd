// Paints the VGA's text screen on a terminal in text mode: one terminal
// cell per text cell, each by its code and attribute alone: the code as its
// character or stand-in (through the 256-entry glyph table, chosen again
// whenever the font changes), the attribute's two colours as the
// terminal's colours, attributes and stand-ins show them (TerminalColours).
// It remembers what the terminal shows and sends only the cells that
// changed. It produces bytes; the terminal renderer writes them.
// Foreground only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/terminal_charset.h"
#include "platform/host/terminal_colours.h"
#include "platform/host/terminal_glyphs.h"
#include "platform/pc/vga.h"

namespace fmdeck {

class TerminalPainter {
public:
    TerminalPainter(ColourDepth depth, CharacterSet charset,
                    std::optional<FontRepertoire> repertoire = std::nullopt);

    // The bytes that bring the terminal from what it shows to the VGA's
    // picture, starting at the top-left cell; empty when nothing changed.
    std::string paint(const Vga& vga);
    // The terminal was cleared or resized: the next paint sends every cell.
    void forget();
    // Something else was written with other attributes (the host's line
    // below the screen): the next paint sets its own first.
    void forget_style() {
        attributes_known_ = false;
        colours_known_ = false;
    }

    // What a terminal smaller than the screen shows instead.
    static std::string too_small_message(int columns, int rows, int needed_columns,
                                         int needed_rows);

private:
    struct Shown {
        uint8_t code = 0;
        CellStyle style;  // with an inverted stand-in's colours swapped
        bool operator==(const Shown&) const = default;
    };
    void append_style(std::string& out, const CellStyle& style);

    TerminalGlyphs glyphs_;
    TerminalColours colours_;
    std::vector<Shown> shown_;  // per cell; empty when the terminal's content is unknown
    // What the terminal draws in now: its attributes, and its colours once
    // known.
    bool attributes_known_ = false;
    bool colours_known_ = false;
    CellStyle current_;
};

}  // namespace fmdeck
