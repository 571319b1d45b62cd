// Draws the VGA's text screen as the monitor would show it: 720x400 pixels,
// each character cell 9 pixels wide and 8 or 16 high, colours from the DAC.
// The ninth pixel column of a cell shows the background, except for codes
// 0xC0-0xDF (the line-drawing range), where it repeats the eighth so that
// horizontal strokes join from cell to cell. With blinking on, attribute bit
// 7 blinks the foreground and backgrounds have eight colours; with it off,
// bit 7 is the fourth background bit.
//
// The rules of one cell (its two colours, its nine pixels) are here once:
// the snapshot rasters whole pictures with them, and the window's painter,
// the terminal's text painter and its picture mode look cells up with them.
// Foreground only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/pc/vga.h"

namespace fmdeck {

inline constexpr int frame_width = 720;
inline constexpr int frame_height = 400;
inline constexpr int cell_width = 9;
static_assert(frame_width == Vga::columns * cell_width);
static_assert(frame_height == Vga::scan_lines);

// A 6-bit DAC level (0-63) as an 8-bit one (0-255), rounded.
constexpr uint8_t dac_level_8bit(uint8_t level) {
    return static_cast<uint8_t>(((level & 0x3F) * 255 + 31) / 63);
}
static_assert(dac_level_8bit(63) == 255 && dac_level_8bit(32) == 130);

// A DAC colour as 0xRRGGBB.
uint32_t rgb_of(DacColour colour);

// The 16 text colours as 0xRRGGBB.
std::array<uint32_t, 16> text_colours_rgb(const Vga& vga);

// The two text colours (0-15) that a cell of `attribute` shows. With
// blinking on, a blinking cell in its dark phase shows its background alone.
struct CellColours {
    uint8_t foreground = 0;
    uint8_t background = 0;
    bool operator==(const CellColours&) const = default;
};
constexpr CellColours cell_colours(uint8_t attribute, bool blinking, bool blink_visible = true) {
    const auto background = static_cast<uint8_t>(blinking ? (attribute >> 4) & 7 : attribute >> 4);
    const bool hidden = blinking && (attribute & 0x80) != 0 && !blink_visible;
    return {hidden ? background : static_cast<uint8_t>(attribute & 15), background};
}

// Whether a cell of `attribute` looks different in the two phases of
// blinking.
constexpr bool cell_blinks(uint8_t attribute, bool blinking) {
    return blinking && (attribute & 0x80) != 0;
}

// The nine pixels of one scan line of a cell whose glyph row is `bits`, bit
// 8 the leftmost: the glyph's eight, then the ninth column.
constexpr uint32_t nine_pixels(uint8_t code, uint8_t bits) {
    const bool repeat_last = code >= 0xC0 && code <= 0xDF;
    return static_cast<uint32_t>(bits) << 1 | (repeat_last ? bits & 1 : 0);
}
static_assert(nine_pixels(0xC4, 0xFF) == 0x1FF && nine_pixels(0xB4, 0xFF) == 0x1FE);

// Fills `pixels` (resized to 720 x 400) with 0xRRGGBB values, row-major.
// `blink_visible` is the phase of blinking characters.
void raster_text_screen(const Vga& vga, std::vector<uint32_t>& pixels, bool blink_visible = true);

}  // namespace fmdeck
