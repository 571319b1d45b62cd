/*
 * Drives the emulated VGA through the port and memory buses, or through int 10h, and checks the
 * outcome with the accessors the renderers use. Each test builds its own Card, so it starts from
 * the text mode that the Vga constructor sets. Register writes decide where later memory accesses
 * land, so the order of statements within a test matters.
 */
#include "platform/pc/vga.h"

#include <gtest/gtest.h>

#include "platform/pc/bios_video.h"
#include "platform/pc/rom_font.h"

namespace fmdeck {
namespace {

// Member order counts: ports binds to lock and bios to vga, so the objects referred to are
// constructed first and destroyed last.
struct Card {
    MachineLock lock;
    PortBus ports{lock};
    MemoryBus memory;
    Vga vga;
    BiosVideo bios{vga};
    Card() { vga.attach(ports, memory); }
    // The index must go out first, because the data port reaches whichever register was selected
    // last. That register stays selected afterwards.
    void set(uint16_t index_port, uint8_t index, uint8_t value) {
        ports.write(index_port, index);
        ports.write(index_port + 1, value);
    }
};

TEST(Vga, TextModeInterleavesCharactersAndAttributesAtB8000) {
    Card c;
    // The low byte goes to the lowest address, so the bytes land as 41 07 42 1E: character,
    // attribute, character, attribute.
    c.memory.write32(0xB8000, 0x1E42'0741);  // 'A' in 7, 'B' in 0x1E
    // Cell 3999 is the last of 80 x 50, at offset 7998; it is in the window even while 25 rows
    // show.
    c.memory.write8(0xB8000 + 2 * 3999, 'Z');
    EXPECT_EQ(c.vga.cell_character(0), 'A');
    EXPECT_EQ(c.vga.cell_attribute(0), 0x07);
    EXPECT_EQ(c.vga.cell_character(1), 'B');
    EXPECT_EQ(c.vga.cell_attribute(1), 0x1E);
    EXPECT_EQ(c.vga.cell_character(3999), 'Z');
    EXPECT_EQ(c.memory.read8(0xB8001), 0x07);
    const uint8_t run[3] = {0x4F, 'C', 0x2A};  // from an attribute to a character's attribute
    c.memory.write_block(0xB8001, run, 3);
    EXPECT_EQ(c.vga.cell_character(0), 'A');
    EXPECT_EQ(c.vga.cell_attribute(0), 0x4F);
    EXPECT_EQ(c.vga.cell_character(1), 'C');
    EXPECT_EQ(c.vga.cell_attribute(1), 0x2A);
    // Outside the text window nothing answers; the font stays untouched.
    const uint8_t glyph = c.vga.glyph_row(0, 0);
    // The mode set leaves graphics 6 at 0x0E, whose bits 3-2 select the 32 KB window at 0xB8000.
    c.memory.write8(0xA0000, 0x5A);
    EXPECT_EQ(c.vga.glyph_row(0, 0), glyph);
    EXPECT_EQ(c.memory.read8(0xA0000), 0xFF);
}

TEST(Vga, PlaneTwoOpensAtA0000AsTheRegistersSelectIt) {
    Card c;
    c.set(0x3C4, 2, 0x04);  // map mask: plane 2
    // Writes follow this bit, while reads follow bit 4 of graphics 5, so both must change. With
    // odd/even still on, the odd offsets written below would never reach plane 2.
    c.set(0x3C4, 4, 0x07);  // odd/even off
    c.set(0x3CE, 5, 0x00);
    c.set(0x3CE, 6, 0x04);  // 64 KB at 0xA0000
    c.set(0x3CE, 4, 0x02);  // reads from plane 2
    c.memory.write8(0xA0000 + 'A' * 32 + 3, 0x81);
    // Row 17 is beyond a 16-line character but still inside the 32-byte slot.
    c.memory.write8(0xA0000 + 'A' * 32 + 17, 0x42);
    EXPECT_EQ(c.vga.glyph_row('A', 3), 0x81);
    EXPECT_EQ(c.vga.glyph_row('A', 17), 0x42);
    EXPECT_EQ(c.memory.read8(0xA0000 + 'A' * 32 + 3), 0x81);
    EXPECT_EQ(c.memory.read8(0xB8000), 0xFF);            // the text window is closed meanwhile
    // Cell 1041 keeps its character at plane 0 offset 2082, the even neighbour of offset 2083
    // written above.
    EXPECT_EQ(c.vga.cell_character('A' * 16 + 1), ' ');  // plane 0 untouched

    const uint8_t glyph[4] = {0x11, 0x22, 0x33, 0x44};  // a block store takes the same path
    c.memory.write_block(0xA0000 + 'B' * 32, glyph, 4);
    EXPECT_EQ(c.vga.glyph_row('B', 0), 0x11);
    EXPECT_EQ(c.vga.glyph_row('B', 3), 0x44);
}

TEST(Vga, DacTakesRedGreenBlueInTurnKeepsSixBitsAndMovesOn) {
    Card c;
    c.ports.write(0x3C8, 20);
    // The third value is masked to 63 and completes entry 20, so the fourth starts entry 21.
    for (const int value : {0x01, 0x02, 0xFF, 0x04, 0x05, 0x06}) {
        const auto level = static_cast<uint8_t>(value);
        c.ports.write(0x3C9, level);
    }
    EXPECT_EQ(c.vga.dac(20), (DacColour{1, 2, 63}));
    EXPECT_EQ(c.vga.dac(21), (DacColour{4, 5, 6}));
    // Text colour 6 goes through attribute_palette[6], which is 20.
    EXPECT_EQ(c.vga.text_colour(6), (DacColour{1, 2, 63}));
    c.ports.write(0x3C7, 21);
    EXPECT_EQ(c.ports.read(0x3C9), 4);
    EXPECT_EQ(c.ports.read(0x3C9), 5);
    EXPECT_EQ(c.ports.read(0x3C9), 6);
    // The fourth read has moved on to entry 22 by itself.
    EXPECT_EQ(c.ports.read(0x3C9), c.vga.dac(22).red);
}

TEST(Vga, IndexedRegistersReadBackWhatWasWritten) {
    Card c;
    c.set(0x3CE, 7, 0x5A);
    c.ports.write(0x3CE, 7);
    EXPECT_EQ(c.ports.read(0x3CE), 7);
    EXPECT_EQ(c.ports.read(0x3CF), 0x5A);
    c.ports.write(0x3C4, 2);
    EXPECT_EQ(c.ports.read(0x3C5), 0x03);  // the mode set's map mask
}

TEST(Vga, GenerationMovesOnlyWhenThePictureCanChange) {
    Card c;
    const uint64_t start = c.vga.generation();
    c.memory.write8(0xB8000, ' ');  // already a space
    EXPECT_EQ(c.vga.generation(), start);
    c.memory.write8(0xB8000, 'x');
    EXPECT_GT(c.vga.generation(), start);
    const uint64_t drawn = c.vga.generation();
    c.ports.write(0x3C8, 0);
    // One component is enough: the data write raises the generation, the index write before it
    // does not.
    c.ports.write(0x3C9, 9);
    EXPECT_GT(c.vga.generation(), drawn);
}

TEST(BiosVideo, ModeSetAndTheRomFontChooseTwentyFiveOrFiftyRows) {
    Card c;
    BiosRegisters regs{.ax = 0x1112, .bx = 0x0000};
    c.bios.int_10h(regs);
    EXPECT_EQ(c.vga.rows(), 50);
    for (int line = 0; line < 8; ++line) {
        EXPECT_EQ(c.vga.glyph_row('g', line), rom_font_8x8['g' * 8 + line]) << line;
    }
    regs = {.ax = 0x0003};
    c.bios.int_10h(regs);
    EXPECT_EQ(c.vga.rows(), 25);
    EXPECT_EQ(c.vga.character_height(), 16);
    // Row r of the 16-line glyph comes from ROM row r / 2, so rows 2 and 3 both show ROM row 1.
    EXPECT_EQ(c.vga.glyph_row('g', 2), rom_font_8x8['g' * 8 + 1]);  // lines doubled
    EXPECT_EQ(c.vga.glyph_row('g', 3), rom_font_8x8['g' * 8 + 1]);
}

TEST(BiosVideo, BlinkToggleAndCursor) {
    Card c;
    BiosRegisters regs{.ax = 0x1003, .bx = 0x0200};
    c.bios.int_10h(regs);
    EXPECT_FALSE(c.vga.blinking());
    regs = {.ax = 0x1003, .bx = 0x0201};
    c.bios.int_10h(regs);
    EXPECT_TRUE(c.vga.blinking());
    // Row and column 100 lie off the screen, and set_cursor keeps them unclamped.
    regs = {.ax = 0x0200, .bx = 0x0000, .dx = 0x6464};
    c.bios.int_10h(regs);
    EXPECT_EQ(c.vga.cursor_row(), 100);
    EXPECT_EQ(c.vga.cursor_column(), 100);
    regs = {.ax = 0x0200, .bx = 0x0100, .dx = 0x0000};  // another page: not shown
    c.bios.int_10h(regs);
    EXPECT_EQ(c.vga.cursor_row(), 100);
}

}  // namespace
}  // namespace fmdeck
