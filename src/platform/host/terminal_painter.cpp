/*
 * Turns the text screen into escape sequences by comparing the wanted look of a cell with the one
 * recorded in shown_. paint() first brings the glyph table and the colours up to date, then walks
 * the layout's cells, asks look() for glyph and style, and lets append_style() add only the style
 * changes. The records are updated while the bytes are built, not when they are written, so the
 * caller must write every returned string in full and in order, or call forget().
 */
#include "platform/host/terminal_painter.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/pc/text_raster.h"

namespace fmdeck {

TerminalPainter::TerminalPainter(ColourDepth depth, CharacterSet charset,
                                 std::optional<FontRepertoire> repertoire)
    : glyphs_(std::move(charset), std::move(repertoire)), colours_(depth) {}

// An empty shown_ no longer has the size paint() expects, which makes that paint a full one; the
// two flags make append_style() start with a reset and both colours.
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
    // Without colours, bold and reverse are the whole style; colours_known_ stays false.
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

TerminalPainter::Shown TerminalPainter::look(uint8_t code, uint8_t attribute, bool blinking,
                                             const TerminalGlyph*& glyph) {
    const CellColours ink = cell_colours(attribute, blinking);
    CellStyle style = colours_.style(ink.foreground, ink.background, glyphs_[code].ink);
    glyph = style.stand_in == StandIn::faint   ? &glyphs_.faint(code)
            : style.stand_in == StandIn::shade ? &glyphs_.shade()
                                               : &glyphs_[code];
    if (glyph->inverted) {
        if (colours_.depth() == ColourDepth::none) {
            style.reverse = !style.reverse;
        } else {
            std::swap(style.foreground, style.background);
        }
    }
    return {code, style};
}

std::string TerminalPainter::paint(const Vga& vga) {
    TerminalLayout whole;
    whole.columns = Vga::columns;
    for (int row = 0; row < vga.rows(); ++row) {
        whole.rows.push_back(row);
    }
    return paint(vga, whole, Vga::columns);
}

std::string TerminalPainter::paint(const Vga& vga, const TerminalLayout& layout, int width) {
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
    // Must precede the first look(), which takes its styles from colours_.
    colours_.set_text_colours(text_colours_rgb(vga));

    // A negative width would become a huge size_t in the multiplication.
    width = std::max(width, 0);
    const size_t cells = layout.rows.size() * static_cast<size_t>(width);
    // Unknown, or placed otherwise: every cell is sent.
    const bool full = shown_.size() != cells || layout != layout_ || width != width_;
    // The blank entries only give shown_ its size. They could equal a real cell, so the loop
    // doesn't compare against them when `full` is set.
    if (full) {
        shown_.assign(cells, Shown{});
        layout_ = layout;
        width_ = width;
    }

    const bool blinking = vga.blinking();
    const TerminalGlyph* margin_glyph = nullptr;
    // Margin cells are compared like the others, so a new attribute in the top-left cell sends
    // them again.
    const Shown margin = look(' ', vga.cell_attribute(0), blinking, margin_glyph);
    std::string out;
    int cursor = -1;  // the cell the terminal's cursor is on, -1 unknown
    for (size_t line = 0; line < layout.rows.size(); ++line) {
        const int row = layout.rows[line];
        for (int column = 0; column < width; ++column) {
            // With left 3 and first_column 10, terminal column 4 gives from 1 and so screen column
            // 11.
            const int from = column - layout.left;
            const bool inside = row >= 0 && row < vga.rows() && from >= 0 &&
                                from < layout.columns && layout.first_column + from < Vga::columns;
            const TerminalGlyph* glyph = margin_glyph;
            Shown now = margin;
            if (inside) {
                const int source = row * Vga::columns + layout.first_column + from;
                now = look(vga.cell_character(source), vga.cell_attribute(source), blinking, glyph);
            }
            const int cell = static_cast<int>(line) * width + column;
            if (!full && shown_[static_cast<size_t>(cell)] == now) {
                continue;
            }
            shown_[static_cast<size_t>(cell)] = now;
            // Neighbouring changed cells share one cursor move, which relies on a glyph's bytes
            // advancing the cursor by exactly one column.
            if (cursor != cell) {
                out += "\x1b[" + std::to_string(line + 1) + ';' + std::to_string(column + 1) + 'H';
            }
            append_style(out, now.style);
            out += glyph->bytes;
            // With autowrap off the cursor stays on the last column.
            cursor = column == width - 1 ? -1 : cell + 1;
        }
    }
    return out;
}

}  // namespace fmdeck
