/*
 * Draws the VGA's text cells into window pixels through lookup tables, so that no scaling is
 * worked out while painting. set_target builds the column tables and the scan line of each row;
 * the first paint after it lays out the cell rows, which depend on the character height. Each
 * paint then compares the screen with the cells and look kept from the last one, redraws what
 * differs and gathers the changed runs into rectangles.
 */
#include "platform/display/window_painter.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/text_raster.h"

namespace fmdeck {

namespace {

constexpr int font_lines = 16;  // the tallest character cell
constexpr uint32_t black = 0x000000;

}  // namespace

// Compares by cross-multiplying, so no fraction is lost: 1920 x 1080 gives 5760 > 4320, hence an
// area 1440 wide at x 240. An odd pixel left over goes to the right or bottom bar.
PixelRect monitor_area(int width, int height) {
    PixelRect area{0, 0, width, height};
    if (width * 3 > height * 4) {
        area.width = height * 4 / 3;
        area.x = (width - area.width) / 2;
    } else {
        area.height = width * 3 / 4;
        area.y = (height - area.height) / 2;
    }
    return area;
}

// Negative sizes become 0, as the tables are sized from them. Clearing painted_ at the end is what
// makes the next paint rebuild row_start_ for the new area.
void WindowPainter::set_target(int width, int height, PixelLayout layout) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    layout_ = layout;
    area_ = monitor_area(width_, height_);
    // The picture pixel under the centre of each window pixel.
    std::vector<int> source_x(area_.width);
    for (int x = 0; x < area_.width; ++x) {
        // Doubling keeps the half pixel of the centre in integers: in an area twice the picture's
        // width, x = 0, 1, 2 give 0, 0, 1.
        source_x[x] = static_cast<int>((2 * int64_t{x} + 1) * frame_width / (2 * area_.width));
    }
    source_y_.resize(area_.height);
    for (int y = 0; y < area_.height; ++y) {
        source_y_[y] = static_cast<int>((2 * int64_t{y} + 1) * frame_height / (2 * area_.height));
    }
    // One walk serves all columns because source_x never decreases; a column that no pixel centre
    // falls on gets the same start as the next.
    int x = 0;
    for (int column = 0; column <= Vga::columns; ++column) {
        while (x < area_.width && source_x[x] < column * cell_width) {
            ++x;
        }
        column_start_[column] = x;
    }
    pixel_bit_.resize(area_.width);
    for (x = 0; x < area_.width; ++x) {
        pixel_bit_[x] = 0x100u >> (source_x[x] % cell_width);
    }
    painted_ = false;
}

// The caller must pass the same pixels as last time unless forget() or set_target came between,
// since unchanged cells are not drawn again. The returned list is the painter's own and is
// overwritten by the next paint.
const std::vector<PixelRect>& WindowPainter::paint(const Vga& vga, uint32_t* pixels,
                                                   int pitch_pixels, bool blink_visible) {
    changed_.clear();
    // The entries index changed_, which has just been emptied.
    open_rects_.fill(-1);
    read_look(vga, next_look_);
    const bool full = !painted_ || !(next_look_ == look_);
    // Must be compared before the phase is stored; paint_cell reads the stored one.
    const bool blink_turned = blink_visible != blink_visible_;
    blink_visible_ = blink_visible;
    if (full) {
        look_ = next_look_;
        for (int i = 0; i < 16; ++i) {
            pixel_colours_[i] = layout_.pixel_of(look_.colours[i]);
        }
        lay_out_rows(look_.character_height);
        paint_bars(pixels, pitch_pixels);
    }
    const int rows = vga.rows();
    for (int row = 0; row < rows; ++row) {
        int run_start = -1;  // the first changed cell of a run in this row
        for (int column = 0; column < Vga::columns; ++column) {
            const int cell = row * Vga::columns + column;
            const auto value =
                static_cast<uint16_t>(vga.cell_attribute(cell) << 8 | vga.cell_character(cell));
            // On a full paint the kept cells are not consulted, so stale ones do no harm.
            if (full || cells_[cell] != value ||
                (blink_turned && cell_blinks(static_cast<uint8_t>(value >> 8), look_.blinking))) {
                cells_[cell] = value;
                paint_cell(row, column, value, pixels, pitch_pixels);
                run_start = run_start < 0 ? column : run_start;
            } else if (run_start >= 0) {
                add_run(row, run_start, column);
                run_start = -1;
            }
        }
        // Closes a run that reaches the right edge, which no unchanged cell ended.
        if (run_start >= 0 && !full) {
            add_run(row, run_start, Vga::columns);
        }
    }
    if (full) {
        changed_.assign(1, PixelRect{0, 0, width_, height_});
    }
    painted_ = true;
    return changed_;
}

// Copies the whole font by value on every paint, so a glyph rewritten in place shows up in the
// comparison.
void WindowPainter::read_look(const Vga& vga, Look& look) {
    for (int code = 0; code < 256; ++code) {
        for (int line = 0; line < font_lines; ++line) {
            look.font[code * font_lines + line] = vga.glyph_row(static_cast<uint8_t>(code), line);
        }
    }
    look.colours = text_colours_rgb(vga);
    look.character_height = vga.character_height();
    look.blinking = vga.blinking();
}

// The black around the picture: rows above and below it, or columns beside.
void WindowPainter::paint_bars(uint32_t* pixels, int pitch_pixels) const {
    const uint32_t bar = layout_.pixel_of(black);
    const int right = area_.x + area_.width;
    for (int y = 0; y < height_; ++y) {
        uint32_t* row = pixels + static_cast<ptrdiff_t>(y) * pitch_pixels;
        if (y < area_.y || y >= area_.y + area_.height) {
            std::fill_n(row, width_, bar);
        } else {
            std::fill_n(row, area_.x, bar);
            std::fill_n(row + right, width_ - right, bar);
        }
    }
}

// Cell row r covers the picture's scan lines r*h .. r*h+h-1, so the area's
// rows whose centre falls on them.
void WindowPainter::lay_out_rows(int character_height) {
    // Rows beyond the picture's last scan line all start at the area's height and so are empty.
    int y = 0;
    for (int row = 0; row <= Vga::max_rows; ++row) {
        while (y < area_.height && source_y_[y] < row * character_height) {
            ++y;
        }
        row_start_[row] = y;
    }
}

// The cell's nine pixels of each scan line, as the VGA shows them.
void WindowPainter::paint_cell(int row, int column, uint16_t value, uint32_t* pixels,
                               int pitch_pixels) const {
    const int left = column_start_[column];
    const int right = column_start_[column + 1];
    if (left == right) {
        return;
    }
    const auto code = static_cast<uint8_t>(value & 0xFF);
    const auto attribute = static_cast<uint8_t>(value >> 8);
    const CellColours ink = cell_colours(attribute, look_.blinking, blink_visible_);
    const uint32_t background = pixel_colours_[ink.background];
    const uint32_t foreground = pixel_colours_[ink.foreground];
    const int first_line = row * look_.character_height;
    uint32_t* out =
        pixels + static_cast<ptrdiff_t>(area_.y + row_start_[row]) * pitch_pixels + area_.x;
    int previous_line = -1;
    for (int y = row_start_[row]; y < row_start_[row + 1]; ++y, out += pitch_pixels) {
        // Stays within 0 to the character height less one, because lay_out_rows cut the rows at
        // the same multiples of it.
        const int line = source_y_[y] - first_line;
        // The row above belongs to this cell and is already drawn, as previous_line starts at -1.
        if (line == previous_line) {  // a scan line shown twice
            std::memcpy(out + left, out - pitch_pixels + left,
                        static_cast<size_t>(right - left) * sizeof(uint32_t));
            continue;
        }
        previous_line = line;
        const uint32_t nine = nine_pixels(code, look_.font[code * font_lines + line]);
        for (int x = left; x < right; ++x) {
            out[x] = (nine & pixel_bit_[x]) != 0 ? foreground : background;
        }
    }
}

// A run of changed cells becomes a rectangle, or lengthens the one of the
// same cells in the row above, so a block of change is sent as one.
void WindowPainter::add_run(int row, int first_column, int end_column) {
    // The tables count from the area's corner, the rectangles from the window's.
    const PixelRect rect{area_.x + column_start_[first_column], area_.y + row_start_[row],
                         column_start_[end_column] - column_start_[first_column],
                         row_start_[row + 1] - row_start_[row]};
    if (rect.width == 0 || rect.height == 0) {
        return;
    }
    const int open = open_rects_[first_column];
    if (open >= 0) {
        PixelRect& above = changed_[open];
        // Also rejects an entry left by a higher row: after runs in rows 2 and 5 alone, the first
        // one's bottom does not meet row 5, so a new rectangle starts.
        if (above.x == rect.x && above.width == rect.width && above.y + above.height == rect.y) {
            above.height += rect.height;
            return;
        }
    }
    // An index, not a pointer, since push_back may move the rectangles.
    open_rects_[first_column] = static_cast<int>(changed_.size());
    changed_.push_back(rect);
}

}  // namespace fmdeck
