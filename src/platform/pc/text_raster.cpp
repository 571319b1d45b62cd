/*
 * Draws the VGA's text screen into a buffer of 0xRRGGBB pixels. The palette is converted once per
 * call; then each cell's character and attribute select a glyph and two colours, and the glyph is
 * drawn row by row. The caller supplies the blink phase.
 */
#include "platform/pc/text_raster.h"

#include <array>

namespace fmdeck {

namespace {

constexpr uint8_t line_graphics_first = 0xC0;
constexpr uint8_t line_graphics_last = 0xDF;

}  // namespace

uint32_t rgb_of(DacColour colour) {
    return static_cast<uint32_t>(dac_level_8bit(colour.red)) << 16 |
           static_cast<uint32_t>(dac_level_8bit(colour.green)) << 8 | dac_level_8bit(colour.blue);
}

void raster_text_screen(const Vga& vga, std::vector<uint32_t>& pixels, bool blink_visible) {
    // The buffer has a fixed size whatever the text mode. The writes below are unchecked, so rows
    // times character height must fit in frame_height; lines left over stay black.
    pixels.assign(static_cast<size_t>(frame_width) * frame_height, 0);
    std::array<uint32_t, 16> colours{};
    for (int i = 0; i < 16; ++i) {
        colours[i] = rgb_of(vga.text_colour(i));
    }
    const int height = vga.character_height();
    const bool blinking = vga.blinking();
    for (int row = 0; row < vga.rows(); ++row) {
        for (int column = 0; column < Vga::columns; ++column) {
            const int cell = row * Vga::columns + column;
            const uint8_t code = vga.cell_character(cell);
            const uint8_t attribute = vga.cell_attribute(cell);
            // With blinking on, bit 7 is the blink flag and not part of the background: 0x9E gives
            // background 1, otherwise 9.
            const uint32_t background = colours[blinking ? (attribute >> 4) & 7 : attribute >> 4];
            const bool hidden = blinking && (attribute & 0x80) != 0 && !blink_visible;
            const uint32_t foreground = hidden ? background : colours[attribute & 15];
            const bool repeat_last = code >= line_graphics_first && code <= line_graphics_last;
            for (int line = 0; line < height; ++line) {
                const uint8_t bits = vga.glyph_row(code, line);
                uint32_t* out = &pixels[static_cast<size_t>(row * height + line) * frame_width +
                                        column * cell_width];
                for (int x = 0; x < 8; ++x) {
                    out[x] = (bits & (0x80 >> x)) != 0 ? foreground : background;
                }
                // The glyph has eight pixels but the cell a ninth. Codes 0xC0 to 0xDF repeat the
                // eighth there, so that horizontal lines join across cells; other codes get a
                // background gap.
                out[8] = repeat_last && (bits & 1) != 0 ? foreground : background;
            }
        }
    }
}

}  // namespace fmdeck
