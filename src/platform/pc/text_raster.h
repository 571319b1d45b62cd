// Draws the VGA's text screen as the monitor would show it: 720x400 pixels,
// each character cell 9 pixels wide and 8 or 16 high, colours from the DAC.
// The ninth pixel column of a cell shows the background, except for codes
// 0xC0-0xDF (the line-drawing range), where it repeats the eighth so that
// horizontal strokes join from cell to cell. With blinking on, attribute bit
// 7 blinks the foreground and backgrounds have eight colours; with it off,
// bit 7 is the fourth background bit.
//
// The window renderer and the snapshot use it. Foreground only.
#pragma once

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

// Fills `pixels` (resized to 720 x 400) with 0xRRGGBB values, row-major.
// `blink_visible` is the phase of blinking characters.
void raster_text_screen(const Vga& vga, std::vector<uint32_t>& pixels, bool blink_visible = true);

}  // namespace fmdeck
