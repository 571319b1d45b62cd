/*
 * Turns interrupt 0x10 calls into calls on the VGA, choosing by AH and, for the palette and font
 * services, by AL as well. The registers are only read, and a function or subfunction without a
 * case here has no effect.
 */
#include "platform/pc/bios_video.h"

#include "platform/pc/rom_font.h"

namespace fmdeck {

namespace {

constexpr uint8_t set_mode = 0x00;
constexpr uint8_t set_cursor_position = 0x02;
constexpr uint8_t palette_functions = 0x10;
constexpr uint8_t toggle_blink = 0x03;  // AL of the palette functions
constexpr uint8_t character_generator = 0x11;
constexpr uint8_t load_rom_8x8 = 0x12;  // AL of the character generator
constexpr uint8_t colour_text_mode = 0x03;

}  // namespace

void BiosVideo::int_10h(BiosRegisters& regs) {
    switch (regs.ah()) {
        case set_mode:
            // Bit 7 of the mode number is masked off, so 0x83 sets the text mode just as 0x03
            // does.
            if ((regs.al() & 0x7F) == colour_text_mode) {
                vga_.set_text_mode();
            }
            break;
        case set_cursor_position:
            if (regs.bh() == 0) {
                vga_.set_cursor(regs.dh(), regs.dl());
            }
            break;
        case palette_functions:
            if (regs.al() == toggle_blink) {
                vga_.set_blinking(regs.bl() != 0);
            }
            break;
        case character_generator:
            if (regs.al() == load_rom_8x8) {
                // Only the low three bits of BL pick the block: 9 loads block 1. The cell height
                // is set along with the glyphs so that the two agree.
                vga_.load_font(regs.bl() & 7, rom_font_8x8.data(), rom_font_height);
                vga_.set_character_height(rom_font_height);
            }
            break;
        default:
            break;
    }
}

}  // namespace fmdeck
