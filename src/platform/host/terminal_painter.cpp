#include "platform/host/terminal_painter.h"

#include <array>
#include <utility>

#include "platform/pc/text_raster.h"

namespace fmdeck {

TerminalPainter::TerminalPainter(ColourDepth depth, CharacterSet charset)
    : glyphs_(std::move(charset)), colours_(depth) {}

void TerminalPainter::forget() {
    shown_.clear();
    colours_known_ = false;
}

std::string TerminalPainter::paint(const Vga& vga) {
    // The font as the terminal sees it: 8 rows a glyph (every other line of
    // a 16-line font).
    std::array<GlyphRows, 256> font{};
    const int step = vga.character_height() / 8;
    for (int code = 0; code < 256; ++code) {
        for (int row = 0; row < 8; ++row) {
            font[code][row] = vga.glyph_row(static_cast<uint8_t>(code), row * step);
        }
    }
    if (glyphs_.match(font)) {
        shown_.clear();  // a new font: every cell may show another character
    }
    colours_.set_text_colours(text_colours_rgb(vga));

    const int rows = vga.rows();
    const int cells = rows * Vga::columns;
    // Unknown, or of another number of rows: every cell is sent.
    const bool full = shown_.size() != static_cast<size_t>(cells);
    if (full) {
        shown_.assign(cells, Shown{});
    }

    std::string out;
    int cursor = -1;  // the cell the terminal's cursor is on, -1 unknown
    for (int cell = 0; cell < cells; ++cell) {
        const uint8_t code = vga.cell_character(cell);
        const TerminalGlyph& glyph = glyphs_[code];
        const CellColours ink = cell_colours(vga.cell_attribute(cell), vga.blinking());
        auto [foreground, background] = colours_.cell(ink.foreground, ink.background);
        if (glyph.inverted) {
            std::swap(foreground, background);
        }
        const Shown now{code, glyph.inverted, foreground, background};
        if (!full && shown_[cell] == now) {
            continue;
        }
        shown_[cell] = now;
        if (cursor != cell) {
            out += "\x1b[" + std::to_string(cell / Vga::columns + 1) + ';' +
                   std::to_string(cell % Vga::columns + 1) + 'H';
        }
        if (!colours_known_ || foreground != current_foreground_) {
            colours_.append_sgr(out, true, foreground);
            current_foreground_ = foreground;
        }
        if (!colours_known_ || background != current_background_) {
            colours_.append_sgr(out, false, background);
            current_background_ = background;
        }
        colours_known_ = true;
        out += glyph.bytes;
        // With autowrap off the cursor stays on the last column.
        cursor = cell % Vga::columns == Vga::columns - 1 ? -1 : cell + 1;
    }
    return out;
}

std::string TerminalPainter::too_small_message(int columns, int rows, int needed_columns,
                                               int needed_rows) {
    return "\x1b[0m\x1b[2J\x1b[H"
           "fmdeck needs a terminal of at least " +
           std::to_string(needed_columns) + "x" + std::to_string(needed_rows) +
           " characters;\r\nthis one has " + std::to_string(columns) + "x" + std::to_string(rows) +
           ". Please make it larger.";
}

}  // namespace fmdeck
