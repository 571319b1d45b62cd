// The VGA card in colour text mode: four 64 KB memory planes, the sequencer
// and graphics-controller registers that decide how the processor reaches
// them, the DAC with its 256 colours, and the few settings of the text mode
// that the BIOS makes (25 or 50 rows, blinking or bright backgrounds, the
// cursor). In text mode plane 0 holds the characters, plane 1 the attributes
// and plane 2 the font, 32 bytes a character code.
//
// The player reaches it through the ports below and the window at 0xA0000,
// the BIOS video services through the mode operations; the renderers read it.
// All of this happens in the foreground; the port accesses arrive through the
// PortBus with the machine lock held.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/pc/memory_bus.h"
#include "platform/pc/port_bus.h"

namespace fmdeck {

// One DAC register: 6-bit red, green and blue levels (0-63).
struct DacColour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const DacColour&) const = default;
};

class Vga : public PortDevice, public MemoryDevice {
public:
    // Ports:
    //   0x3C4 sequencer index       0x3C5 sequencer data
    //   0x3C7 DAC read index (write); DAC state (read: 3 after a read index)
    //   0x3C8 DAC write index       0x3C9 DAC data, red, green, blue in turn
    //   0x3CE graphics index        0x3CF graphics data
    static constexpr uint16_t sequencer_index_port = 0x3C4;
    static constexpr uint16_t sequencer_data_port = 0x3C5;
    static constexpr uint16_t dac_read_index_port = 0x3C7;
    static constexpr uint16_t dac_write_index_port = 0x3C8;
    static constexpr uint16_t dac_data_port = 0x3C9;
    static constexpr uint16_t graphics_index_port = 0x3CE;
    static constexpr uint16_t graphics_data_port = 0x3CF;

    static constexpr uint32_t window_address = 0xA0000;  // 128 KB up to 0xBFFFF
    static constexpr uint32_t window_bytes = 0x20000;
    static constexpr uint32_t text_buffer_address = 0xB8000;
    static constexpr int plane_bytes = 0x10000;
    static constexpr int font_slot_bytes = 32;  // per character code in plane 2
    static constexpr int columns = 80;
    static constexpr int scan_lines = 400;  // text mode: rows x character height
    static constexpr int max_rows = 50;

    Vga();
    Vga(const Vga&) = delete;
    Vga& operator=(const Vga&) = delete;

    // Puts the card on the buses: its ports and its memory window.
    void attach(PortBus& ports, MemoryBus& memory);

    uint8_t read(uint16_t port) override;
    void write(uint16_t port, uint8_t value) override;
    uint8_t read_memory(uint32_t address) override;
    void write_memory(uint32_t address, uint8_t value) override;
    void write_memory_run(uint32_t address, const uint8_t* bytes, uint32_t count) override;

    // What the BIOS video services do to the card.
    // Mode 3: 80x25 text in 16-line cells, the default registers and DAC,
    // the ROM font line-doubled into block 0, blinking on, the screen blank
    // (spaces in attribute 7) and the cursor at the top left.
    void set_text_mode();
    // Writes `height` bytes of each of the 256 glyphs into bytes 0..height-1
    // of the slots of font block `block` (0-7), leaving the rest of each slot.
    void load_font(int block, const uint8_t* glyphs, int height);
    // Character height in scan lines (8 gives 50 rows, 16 gives 25).
    void set_character_height(int lines);
    void set_blinking(bool on);
    void set_cursor(int row, int column);

    // Read by the renderers.
    int rows() const { return scan_lines / character_height_; }
    int character_height() const { return character_height_; }
    uint8_t cell_character(int cell) const { return planes_[0][2 * cell]; }
    uint8_t cell_attribute(int cell) const { return planes_[1][2 * cell]; }
    // Pixel row `line` of the glyph of `code` in font block 0; bit 7 leftmost.
    uint8_t glyph_row(uint8_t code, int line) const {
        return planes_[2][code * font_slot_bytes + (line & (font_slot_bytes - 1))];
    }
    DacColour dac(uint8_t index) const { return dac_[index]; }
    // The DAC colour that text colour 0-15 shows, through the attribute
    // controller's palette registers as the mode set leaves them.
    DacColour text_colour(int colour) const;
    bool blinking() const { return blinking_; }
    int cursor_row() const { return cursor_row_; }
    int cursor_column() const { return cursor_column_; }
    uint8_t sequencer(int index) const { return sequencer_[index & 7]; }
    uint8_t graphics(int index) const { return graphics_[index & 15]; }
    // Raised by every change that can alter the picture; a renderer compares
    // it with the value it last showed.
    uint64_t generation() const { return generation_; }

private:
    void store(int plane, uint32_t offset, uint8_t value);

    std::array<std::vector<uint8_t>, 4> planes_;
    std::array<uint8_t, 8> sequencer_{};
    std::array<uint8_t, 16> graphics_{};
    uint8_t sequencer_index_ = 0;
    uint8_t graphics_index_ = 0;
    std::array<DacColour, 256> dac_{};
    uint8_t dac_write_index_ = 0;
    uint8_t dac_read_index_ = 0;
    int dac_component_ = 0;  // 0 red, 1 green, 2 blue: the next data access
    bool dac_reading_ = false;
    int character_height_ = 16;
    bool blinking_ = true;
    int cursor_row_ = 0;
    int cursor_column_ = 0;
    uint64_t generation_ = 0;
};

// The attribute controller's palette after a mode 3 set: text colour i shows
// DAC register attribute_palette[i] (brown is 20, the bright colours 56-63).
inline constexpr std::array<uint8_t, 16> attribute_palette = {0,  1,  2,  3,  4,  5,  20, 7,
                                                              56, 57, 58, 59, 60, 61, 62, 63};

}  // namespace fmdeck
