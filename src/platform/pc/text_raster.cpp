#include "platform/pc/text_raster.h"

namespace fmdeck {

uint32_t rgb_of(DacColour colour) {
    return static_cast<uint32_t>(dac_level_8bit(colour.red)) << 16 |
           static_cast<uint32_t>(dac_level_8bit(colour.green)) << 8 | dac_level_8bit(colour.blue);
}

std::array<uint32_t, 16> text_colours_rgb(const Vga& vga) {
    std::array<uint32_t, 16> colours{};
    for (int i = 0; i < 16; ++i) {
        colours[i] = rgb_of(vga.text_colour(i));
    }
    return colours;
}

void raster_text_screen(const Vga& vga, std::vector<uint32_t>& pixels, bool blink_visible) {
    pixels.assign(static_cast<size_t>(frame_width) * frame_height, 0);
    const std::array<uint32_t, 16> colours = text_colours_rgb(vga);
    const int height = vga.character_height();
    const bool blinking = vga.blinking();
    for (int row = 0; row < vga.rows(); ++row) {
        for (int column = 0; column < Vga::columns; ++column) {
            const int cell = row * Vga::columns + column;
            const uint8_t code = vga.cell_character(cell);
            const CellColours ink = cell_colours(vga.cell_attribute(cell), blinking, blink_visible);
            const uint32_t foreground = colours[ink.foreground];
            const uint32_t background = colours[ink.background];
            for (int line = 0; line < height; ++line) {
                const uint32_t nine = nine_pixels(code, vga.glyph_row(code, line));
                uint32_t* out = &pixels[static_cast<size_t>(row * height + line) * frame_width +
                                        column * cell_width];
                for (int x = 0; x < cell_width; ++x) {
                    out[x] = (nine & (0x100u >> x)) != 0 ? foreground : background;
                }
            }
        }
    }
}

}  // namespace fmdeck
