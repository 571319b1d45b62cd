#include "platform/pc/vga.h"

#include <algorithm>

#include "platform/pc/rom_font.h"

namespace fmdeck {

namespace {

// Registers as a mode 3 set leaves them.
//   sequencer 2  map mask: planes the processor writes (0x03: planes 0 and 1)
//   sequencer 4  memory mode: bit 2 set = odd/even addressing off
//   graphics 4   read map select: the plane a read returns
//   graphics 5   graphics mode: bit 4 set = odd/even reads
//   graphics 6   miscellaneous: bits 3-2 the window (0: A0000 128 KB,
//                1: A0000 64 KB, 2: B0000 32 KB, 3: B8000 32 KB)
constexpr std::array<uint8_t, 8> text_mode_sequencer = {0x03, 0x00, 0x03, 0x00, 0x02};
constexpr std::array<uint8_t, 16> text_mode_graphics = {0x00, 0x00, 0x00, 0x00, 0x00,
                                                        0x10, 0x0E, 0x00, 0xFF};
constexpr uint8_t odd_even_off = 0x04;    // sequencer 4
constexpr uint8_t odd_even_reads = 0x10;  // graphics 5

struct Window {
    uint32_t base;
    uint32_t bytes;
};
constexpr Window memory_windows[4] = {
    {0xA0000, 0x20000},
    {0xA0000, 0x10000},
    {0xB0000, 0x08000},
    {0xB8000, 0x08000},
};

// The DAC after a mode set: the 64 colours of the EGA, each of the six bits
// of the index one gun at two thirds (bits 2, 1, 0: red, green, blue) or one
// third (bits 5, 4, 3) of full level.
constexpr DacColour ega_colour(int index) {
    auto level = [index](int primary_bit, int secondary_bit) {
        return static_cast<uint8_t>(((index >> primary_bit) & 1) * 42 +
                                    ((index >> secondary_bit) & 1) * 21);
    };
    return {level(2, 5), level(1, 4), level(0, 3)};
}
static_assert(ega_colour(20) == DacColour{42, 21, 0});  // brown
static_assert(ega_colour(63) == DacColour{63, 63, 63});

constexpr uint8_t blank_character = 0x20;
constexpr uint8_t normal_attribute = 0x07;

}  // namespace

Vga::Vga() {
    for (auto& plane : planes_) {
        plane.assign(plane_bytes, 0);
    }
    set_text_mode();
}

void Vga::attach(PortBus& ports, MemoryBus& memory) {
    ports.claim(sequencer_index_port, 2, *this);
    ports.claim(dac_read_index_port, 3, *this);
    ports.claim(graphics_index_port, 2, *this);
    memory.claim(window_address, window_bytes, *this);
}

uint8_t Vga::read(uint16_t port) {
    switch (port) {
        case sequencer_index_port:
            return sequencer_index_;
        case sequencer_data_port:
            return sequencer_[sequencer_index_ & 7];
        case graphics_index_port:
            return graphics_index_;
        case graphics_data_port:
            return graphics_[graphics_index_ & 15];
        case dac_read_index_port:
            return dac_reading_ ? 0x03 : 0x00;
        case dac_write_index_port:
            return dac_write_index_;
        case dac_data_port: {
            const DacColour& colour = dac_[dac_read_index_];
            const uint8_t value = dac_component_ == 0   ? colour.red
                                  : dac_component_ == 1 ? colour.green
                                                        : colour.blue;
            if (++dac_component_ == 3) {
                dac_component_ = 0;
                ++dac_read_index_;
            }
            return value;
        }
        default:
            return 0xFF;
    }
}

void Vga::write(uint16_t port, uint8_t value) {
    switch (port) {
        case sequencer_index_port:
            sequencer_index_ = value;
            break;
        case sequencer_data_port:
            sequencer_[sequencer_index_ & 7] = value;
            break;
        case graphics_index_port:
            graphics_index_ = value;
            break;
        case graphics_data_port:
            graphics_[graphics_index_ & 15] = value;
            break;
        case dac_read_index_port:
            dac_read_index_ = value;
            dac_component_ = 0;
            dac_reading_ = true;
            break;
        case dac_write_index_port:
            dac_write_index_ = value;
            dac_component_ = 0;
            dac_reading_ = false;
            break;
        case dac_data_port: {
            DacColour& colour = dac_[dac_write_index_];
            const uint8_t level = value & 0x3F;  // the DAC keeps six bits
            (dac_component_ == 0   ? colour.red
             : dac_component_ == 1 ? colour.green
                                   : colour.blue) = level;
            if (++dac_component_ == 3) {
                dac_component_ = 0;
                ++dac_write_index_;
            }
            ++generation_;
            break;
        }
        default:
            break;
    }
}

// With odd/even addressing on (text mode), an even address reaches plane 0
// (or 2) and an odd one plane 1 (or 3), both at the even address: the
// character and the attribute of a cell sit side by side for the processor
// and in two planes for the display. With it off, the map mask chooses the
// planes a write reaches and the read map the plane a read comes from.
uint8_t Vga::read_memory(uint32_t address) {
    const Window window = memory_windows[(graphics_[6] >> 2) & 3];
    if (address < window.base || address >= window.base + window.bytes) {
        return 0xFF;
    }
    const uint32_t offset = (address - window.base) & (plane_bytes - 1);
    if ((graphics_[5] & odd_even_reads) != 0) {
        return planes_[(graphics_[4] & 2) | (offset & 1)][offset & ~1u];
    }
    return planes_[graphics_[4] & 3][offset];
}

void Vga::write_memory(uint32_t address, uint8_t value) {
    const Window window = memory_windows[(graphics_[6] >> 2) & 3];
    if (address < window.base || address >= window.base + window.bytes) {
        return;
    }
    const uint32_t offset = (address - window.base) & (plane_bytes - 1);
    const uint8_t map_mask = sequencer_[2];
    const bool odd_even = (sequencer_[4] & odd_even_off) == 0;
    for (int plane = 0; plane < 4; ++plane) {
        if ((map_mask & (1 << plane)) == 0) {
            continue;
        }
        if (!odd_even) {
            store(plane, offset, value);
        } else if ((plane & 1) == static_cast<int>(offset & 1)) {
            store(plane, offset & ~1u, value);
        }
    }
}

// The text mode's own case, the flush of a whole screen, goes straight to
// planes 0 and 1; any other setting takes the general path byte by byte.
void Vga::write_memory_run(uint32_t address, const uint8_t* bytes, uint32_t count) {
    const Window window = memory_windows[(graphics_[6] >> 2) & 3];
    const bool text_mode = (sequencer_[4] & odd_even_off) == 0 && (sequencer_[2] & 0x0F) == 0x03;
    if (!text_mode || address < window.base || address + count > window.base + window.bytes) {
        MemoryDevice::write_memory_run(address, bytes, count);
        return;
    }
    uint32_t offset = (address - window.base) & (plane_bytes - 1);
    uint8_t* const even_plane = planes_[0].data();
    uint8_t* const odd_plane = planes_[1].data();
    uint8_t changed = 0;
    uint32_t i = 0;
    if ((offset & 1) != 0 && count > 0) {  // an attribute first
        changed |= odd_plane[offset - 1] ^ bytes[0];
        odd_plane[offset - 1] = bytes[0];
        ++offset;
        ++i;
    }
    for (; i + 1 < count; i += 2, offset += 2) {  // character and attribute pairs
        changed |= (even_plane[offset] ^ bytes[i]) | (odd_plane[offset] ^ bytes[i + 1]);
        even_plane[offset] = bytes[i];
        odd_plane[offset] = bytes[i + 1];
    }
    if (i < count) {  // a character last
        changed |= even_plane[offset] ^ bytes[i];
        even_plane[offset] = bytes[i];
    }
    if (changed != 0) {
        ++generation_;
    }
}

void Vga::store(int plane, uint32_t offset, uint8_t value) {
    uint8_t& cell = planes_[plane][offset];
    if (cell != value) {
        cell = value;
        ++generation_;
    }
}

void Vga::set_text_mode() {
    std::copy(text_mode_sequencer.begin(), text_mode_sequencer.end(), sequencer_.begin());
    std::copy(text_mode_graphics.begin(), text_mode_graphics.end(), graphics_.begin());
    for (int i = 0; i < 256; ++i) {
        dac_[i] = i < 64 ? ega_colour(i) : DacColour{};
    }
    dac_write_index_ = 0;
    dac_read_index_ = 0;
    dac_component_ = 0;
    dac_reading_ = false;
    // The 32 KB text window, blank.
    for (int offset = 0; offset < 0x8000; offset += 2) {
        planes_[0][offset] = blank_character;
        planes_[1][offset] = normal_attribute;
    }
    std::array<uint8_t, 256 * 16> doubled{};
    for (int i = 0; i < 256 * 16; ++i) {
        doubled[i] = rom_font_8x8[(i / 16) * rom_font_height + (i % 16) / 2];
    }
    load_font(0, doubled.data(), 16);
    character_height_ = 16;
    blinking_ = true;
    cursor_row_ = 0;
    cursor_column_ = 0;
    ++generation_;
}

void Vga::load_font(int block, const uint8_t* glyphs, int height) {
    // Blocks 0-3 start at 16 KB steps, blocks 4-7 8 KB above them.
    const int base = (block & 3) * 0x4000 + ((block & 4) != 0 ? 0x2000 : 0);
    height = std::clamp(height, 0, font_slot_bytes);
    for (int code = 0; code < 256; ++code) {
        for (int line = 0; line < height; ++line) {
            planes_[2][base + code * font_slot_bytes + line] = glyphs[code * height + line];
        }
    }
    ++generation_;
}

void Vga::set_character_height(int lines) {
    if (lines == 8 || lines == 16) {
        character_height_ = lines;
        ++generation_;
    }
}

void Vga::set_blinking(bool on) {
    blinking_ = on;
    ++generation_;
}

void Vga::set_cursor(int row, int column) {
    cursor_row_ = row;
    cursor_column_ = column;
}

DacColour Vga::text_colour(int colour) const {
    return dac_[attribute_palette[colour & 15]];
}

}  // namespace fmdeck
