/*
 * Boils the VGA text screen down to a few facts, then works out from them which columns and rows a
 * terminal shows and where. screen_content makes one pass over the cells, noting each row's text
 * and changes of look and the box around whatever is not backdrop. lay_out needs only that result
 * and the terminal's size, so it can run again for a new size without reading the Vga. Where rows
 * run short, chosen_rows decides which are left out.
 */
#include "platform/host/terminal_layout.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "platform/pc/text_raster.h"

namespace fmdeck {

namespace {

// Letters and digits, with the accented letters of code page 437.
bool is_text(uint8_t code) {
    return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') ||
           (code >= 'a' && code <= 'z') || (code >= 0x80 && code <= 0x9A);
}

// The screen's rows of `area` that fit in `count`, the playing rows first, in
// their order on the screen.
std::vector<int> chosen_rows(const ScreenContent& content, const ScreenArea& area, int count) {
    std::vector<int> rows(static_cast<size_t>(std::max(area.rows, 0)));
    std::iota(rows.begin(), rows.end(), area.row);
    if (static_cast<int>(rows.size()) <= count) {
        return rows;
    }
    // This order only decides which rows survive the cut below; the second sort puts the survivors
    // back in screen order. Text rows rank equal among themselves, so the stable sort keeps the
    // upper ones.
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const ScreenContent::Row& first = content.rows[static_cast<size_t>(a)];
        const ScreenContent::Row& second = content.rows[static_cast<size_t>(b)];
        if (first.text != second.text) {
            return first.text;
        }
        return !first.text && first.runs > second.runs;
    });
    rows.resize(static_cast<size_t>(std::max(count, 0)));
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace

ScreenContent screen_content(const Vga& vga) {
    ScreenContent content;
    content.columns = Vga::columns;
    const int rows = vga.rows();
    content.rows.resize(static_cast<size_t>(rows));
    std::array<bool, 256> blank{};
    // Blank is judged by the font's bitmaps, not by character codes: a code is blank when no line
    // of its glyph has a pixel set.
    for (int code = 0; code < 256; ++code) {
        bool ink = false;
        for (int line = 0; line < vga.character_height() && !ink; ++line) {
            ink = vga.glyph_row(static_cast<uint8_t>(code), line) != 0;
        }
        blank[static_cast<size_t>(code)] = !ink;
    }
    const bool blinking = vga.blinking();
    const auto background = [&](int cell) {
        return cell_colours(vga.cell_attribute(cell), blinking).background;
    };
    // If the top-left glyph has ink there is no blank backdrop, and every cell counts as occupied.
    const bool backdrop_blank = blank[vga.cell_character(0)];
    const uint8_t backdrop = background(0);
    // The bounds start inside out, so right stays -1 when no cell is occupied and the area keeps
    // its empty default.
    int left = Vga::columns;
    int right = -1;
    int top = rows;
    int bottom = -1;
    for (int row = 0; row < rows; ++row) {
        ScreenContent::Row& shown = content.rows[static_cast<size_t>(row)];
        for (int column = 0; column < Vga::columns; ++column) {
            const int cell = row * Vga::columns + column;
            const uint8_t code = vga.cell_character(cell);
            shown.text = shown.text || is_text(code);
            // Column 0 opens a run without looking left, where cell - 1 would be the end of the
            // row above.
            if (column == 0 || code != vga.cell_character(cell - 1) ||
                vga.cell_attribute(cell) != vga.cell_attribute(cell - 1)) {
                ++shown.runs;
            }
            if (!backdrop_blank || !blank[code] || background(cell) != backdrop) {
                left = std::min(left, column);
                right = std::max(right, column);
                top = std::min(top, row);
                bottom = std::max(bottom, row);
            }
        }
    }
    if (right >= 0) {
        content.occupied = {left, top, right - left + 1, bottom - top + 1};
    }
    return content;
}

TerminalLayout lay_out(int columns, int rows, const ScreenContent& content, int status_lines) {
    columns = std::max(columns, 0);
    rows = std::max(rows, 0);
    TerminalLayout layout;
    const int screen_rows = static_cast<int>(content.rows.size());
    const ScreenArea& part = content.occupied;
    if (columns >= content.columns && rows >= screen_rows) {
        layout.view = TerminalView::full;
        layout.left = (columns - content.columns) / 2;
        layout.columns = content.columns;
        layout.rows.resize(static_cast<size_t>(screen_rows));
        std::iota(layout.rows.begin(), layout.rows.end(), 0);
    } else if (rows > compact_view_rows && !part.empty() && columns >= part.columns) {
        layout.view = TerminalView::part;
        layout.left = (columns - part.columns) / 2;
        layout.first_column = part.column;
        layout.columns = part.columns;
        layout.rows = chosen_rows(content, part, rows);
    } else {
        // A screen with nothing occupied also ends up here when the full view does not fit, with
        // no columns and no rows shown.
        layout.view = TerminalView::compact;
        layout.columns = std::min(part.columns, columns);
        layout.left = (columns - layout.columns) / 2;
        layout.first_column = part.column;
        // The status is capped at the terminal's height: 3 rows with 5 status lines leave 3 - 3 =
        // 0 screen rows, not a negative count.
        layout.rows = chosen_rows(content, part, rows - std::min(status_lines, rows));
    }
    layout.host_rows = rows - static_cast<int>(layout.rows.size());
    return layout;
}

}  // namespace fmdeck
