// Paints the VGA's text screen into a window's pixels, scaled to the largest
// 4:3 area of the window by nearest neighbour, and only what changed since
// the last paint: the window renderer's path when the host has no graphics
// processor to scale a texture, so that a frame costs what changed on the
// screen rather than the whole window.
//
// It keeps the cells it last painted (character and attribute) and what
// decides how every cell looks (the font, the 16 text colours, the
// character height, blinking). A change in the latter, a new target or
// forget() repaints everything, the black bars around the picture too;
// otherwise only the changed cells are drawn, and paint() returns the
// rectangles of the window that changed.
//
// Pixels look as raster_text_screen draws them in the blinking phase given,
// each window pixel taking the picture pixel under its centre; a change of
// the phase repaints the cells that blink.
// Foreground only: the window renderer calls it while it presents.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/pc/vga.h"

namespace fmdeck {

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

// The largest 4:3 rectangle in the middle of a `width` x `height` output:
// the monitor's shape, with bars beside it or above and below.
PixelRect monitor_area(int width, int height);

// How a 32-bit pixel of the target holds a colour: where its 8-bit red,
// green and blue go, and bits always set (an opaque alpha).
struct PixelLayout {
    int red_shift = 16;
    int green_shift = 8;
    int blue_shift = 0;
    uint32_t fixed_bits = 0;

    uint32_t pixel_of(uint32_t rgb) const {
        return ((rgb >> 16) & 0xFF) << red_shift | ((rgb >> 8) & 0xFF) << green_shift |
               (rgb & 0xFF) << blue_shift | fixed_bits;
    }
};

class WindowPainter {
public:
    // A target of `width` x `height` pixels in `layout`; the next paint
    // draws everything.
    void set_target(int width, int height, PixelLayout layout = {});
    // The next paint draws everything (the window's contents were lost).
    void forget() { painted_ = false; }

    // Paints into `pixels` (the target, `pitch_pixels` apart from row to
    // row) what changed since the last paint. Returns the rectangles of the
    // target that changed: empty when nothing did, the whole target after a
    // full paint.
    const std::vector<PixelRect>& paint(const Vga& vga, uint32_t* pixels, int pitch_pixels,
                                        bool blink_visible = true);

    int width() const { return width_; }
    int height() const { return height_; }
    PixelRect area() const { return area_; }

private:
    // What decides the look of every cell; a change repaints them all.
    struct Look {
        std::array<uint8_t, 256 * 16> font{};  // glyph rows 0-15 of block 0
        std::array<uint32_t, 16> colours{};    // text colours as 0xRRGGBB
        int character_height = 0;
        bool blinking = false;
        bool operator==(const Look&) const = default;
    };
    static void read_look(const Vga& vga, Look& look);
    void lay_out_rows(int character_height);
    void paint_bars(uint32_t* pixels, int pitch_pixels) const;
    void paint_cell(int row, int column, uint16_t value, uint32_t* pixels, int pitch_pixels) const;
    void add_run(int row, int first_column, int end_column);

    int width_ = 0;
    int height_ = 0;
    PixelLayout layout_;
    PixelRect area_;
    // For each row of the area, the picture's scan line under its centre;
    // for each column, the bit of the picture's pixel under its centre in
    // the nine of its cell (bit 8 the leftmost).
    std::vector<int> source_y_;
    std::vector<uint32_t> pixel_bit_;
    // Where each cell column (cell row) starts in the area: cells are the
    // contiguous spans between consecutive entries, some of them empty when
    // the picture is shrunk.
    std::array<int, Vga::columns + 1> column_start_{};
    std::array<int, Vga::max_rows + 1> row_start_{};
    bool painted_ = false;
    bool blink_visible_ = true;
    Look look_;
    Look next_look_;
    std::array<uint32_t, 16> pixel_colours_{};                    // look_.colours in the layout
    std::array<uint16_t, Vga::columns * Vga::max_rows> cells_{};  // attribute << 8 | character
    std::vector<PixelRect> changed_;
    // For each cell column, the rectangle of changed_ that a run starting
    // there in the next row would lengthen, or -1.
    std::array<int, Vga::columns> open_rects_{};
};

}  // namespace fmdeck
