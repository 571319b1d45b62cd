#include "platform/host/terminal_painter.h"

#include <array>
#include <utility>

#include "platform/pc/text_raster.h"

namespace fmdeck {

TerminalPainter::TerminalPainter(ColourDepth depth, CharacterSet charset,
                                 std::optional<FontRepertoire> repertoire)
    : glyphs_(std::move(charset), std::move(repertoire)), colours_(depth) {}

void TerminalPainter::forget() {
    shown_.clear();
    attributes_known_ = false;
    colours_known_ = false;
}

// Only what differs from what the terminal draws in: a change of the
// attributes resets them all (SGR 0, which a VT100 knows) and so the colours.
void TerminalPainter::append_style(std::string& out, const CellStyle& style) {
    if (!attributes_known_ || style.bold != current_.bold || style.reverse != current_.reverse) {
        out += "\x1b[0";
        out += style.bold ? ";1" : "";
        out += style.reverse ? ";7" : "";
        out += 'm';
        current_.bold = style.bold;
        current_.reverse = style.reverse;
        attributes_known_ = true;
        colours_known_ = false;
    }
    if (colours_.depth() == ColourDepth::none) {
        return;
    }
    if (!colours_known_ || style.foreground != current_.foreground) {
        colours_.append_sgr(out, true, style.foreground);
        current_.foreground = style.foreground;
    }
    if (!colours_known_ || style.background != current_.background) {
        colours_.append_sgr(out, false, style.background);
        current_.background = style.background;
    }
    colours_known_ = true;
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
        const CellColours ink = cell_colours(vga.cell_attribute(cell), vga.blinking());
        CellStyle style = colours_.style(ink.foreground, ink.background, glyphs_[code].ink);
        const TerminalGlyph& glyph = style.stand_in == StandIn::faint   ? glyphs_.faint(code)
                                     : style.stand_in == StandIn::shade ? glyphs_.shade()
                                                                        : glyphs_[code];
        if (glyph.inverted) {
            if (colours_.depth() == ColourDepth::none) {
                style.reverse = !style.reverse;
            } else {
                std::swap(style.foreground, style.background);
            }
        }
        const Shown now{code, style};
        if (!full && shown_[cell] == now) {
            continue;
        }
        shown_[cell] = now;
        if (cursor != cell) {
            out += "\x1b[" + std::to_string(cell / Vga::columns + 1) + ';' +
                   std::to_string(cell % Vga::columns + 1) + 'H';
        }
        append_style(out, style);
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
