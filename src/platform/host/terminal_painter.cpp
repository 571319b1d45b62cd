#include "platform/host/terminal_painter.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/pc/text_raster.h"

namespace fmdeck {

ColourDepth colour_depth_from_environment() {
    const char* colorterm = std::getenv("COLORTERM");
    if (colorterm != nullptr &&
        (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
        return ColourDepth::true_colour;
    }
    return ColourDepth::palette_256;
}

// The 256-colour palette: a 6x6x6 cube at levels 0, 95, 135, 175, 215, 255
// from entry 16, and 24 greys 8, 18, ... 238 from entry 232.
uint8_t nearest_palette_256(uint32_t rgb) {
    constexpr std::array<int, 6> cube = {0, 95, 135, 175, 215, 255};
    const int red = rgb >> 16 & 0xFF, green = rgb >> 8 & 0xFF, blue = rgb & 0xFF;
    auto distance = [&](int r, int g, int b) {
        return (r - red) * (r - red) + (g - green) * (g - green) + (b - blue) * (b - blue);
    };
    auto nearest_level = [&](int value) {
        int best = 0;
        for (int i = 1; i < 6; ++i) {
            if (std::abs(cube[i] - value) < std::abs(cube[best] - value)) {
                best = i;
            }
        }
        return best;
    };
    const int r = nearest_level(red), g = nearest_level(green), b = nearest_level(blue);
    int best_index = 16 + 36 * r + 6 * g + b;
    int best_distance = distance(cube[r], cube[g], cube[b]);
    for (int i = 0; i < 24; ++i) {
        const int grey = 8 + 10 * i;
        if (const int d = distance(grey, grey, grey); d < best_distance) {
            best_distance = d;
            best_index = 232 + i;
        }
    }
    return static_cast<uint8_t>(best_index);
}

void TerminalPainter::forget() {
    shown_.clear();
    colours_known_ = false;
}

void TerminalPainter::colour(std::string& out, bool foreground, uint32_t rgb) {
    out += foreground ? "\x1b[38;" : "\x1b[48;";
    if (depth_ == ColourDepth::true_colour) {
        out += "2;" + std::to_string(rgb >> 16 & 0xFF) + ';' + std::to_string(rgb >> 8 & 0xFF) +
               ';' + std::to_string(rgb & 0xFF) + 'm';
    } else {
        out += "5;" + std::to_string(nearest_palette_256(rgb)) + 'm';
    }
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

    const int rows = vga.rows();
    const int cells = rows * Vga::columns;
    if (rows != shown_rows_) {
        shown_.clear();
        shown_rows_ = rows;
    }
    const bool full = shown_.empty();
    if (full) {
        shown_.assign(cells, Shown{});
    }
    std::array<uint32_t, 16> colours{};
    for (int i = 0; i < 16; ++i) {
        colours[i] = rgb_of(vga.text_colour(i));
    }

    std::string out;
    int cursor = -1;  // the cell the terminal's cursor is on, -1 unknown
    for (int cell = 0; cell < cells; ++cell) {
        const uint8_t code = vga.cell_character(cell);
        const uint8_t attribute = vga.cell_attribute(cell);
        const GlyphStandIn& stand_in = glyphs_[code];
        uint32_t foreground = colours[attribute & 15];
        uint32_t background = colours[vga.blinking() ? (attribute >> 4) & 7 : attribute >> 4];
        if (stand_in.inverted) {
            std::swap(foreground, background);
        }
        const Shown now{code, stand_in.inverted, foreground, background};
        if (!full && shown_[cell] == now) {
            continue;
        }
        shown_[cell] = now;
        if (cursor != cell) {
            out += "\x1b[" + std::to_string(cell / Vga::columns + 1) + ';' +
                   std::to_string(cell % Vga::columns + 1) + 'H';
        }
        if (!colours_known_ || foreground != current_foreground_) {
            colour(out, true, foreground);
            current_foreground_ = foreground;
        }
        if (!colours_known_ || background != current_background_) {
            colour(out, false, background);
            current_background_ = background;
        }
        colours_known_ = true;
        out += glyphs_.utf8(code);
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
