/*
 * Checks the text video layer at three depths: drawing calls by the bytes they leave in the
 * ShadowScreen, flushes and display set-up by what the emulated VGA then shows, and port
 * programming by the exact log of a RecordingDevice. The Screen fixture hands out a zero-filled
 * shadow on a display already set up, so a non-zero cell marks something a test drew. A drawing
 * call reaches the VGA's cells only after screenFlush, which is why some tests read the shadow and
 * others flush first.
 */
#include "ui/text_video.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/pc/pc_screen.h"
#include "platform/pc/recording_device.h"
#include "testing/screen_rig.h"
#include "ui/builtin_font.h"

namespace fmdeck {
namespace {

struct Screen : ScreenRig {
    Screen() {
        EXPECT_EQ(video.shadowAlloc(), 1);
        video.screenInit();
    }
    uint8_t character(int x, int y) const { return video.shadow()->bytes[160 * y + 2 * x]; }
    uint8_t attribute(int x, int y) const { return video.shadow()->bytes[160 * y + 2 * x + 1]; }
    // Relies on shadowAlloc's zero fill. The attribute starts at 0x07, so even character 0 drawn
    // in the starting colour counts; only character 0 in attribute 0 would be missed.
    int cellsWritten() const {  // cells that are no longer character 0, attribute 0
        int count = 0;
        for (int i = 0; i < 4000; ++i) {
            count += video.shadow()->bytes[2 * i] != 0 || video.shadow()->bytes[2 * i + 1] != 0;
        }
        return count;
    }
};

TEST(TextVideo, AFreshShadowFlushedShowsFiftyBlackRows) {
    Screen s;
    s.video.screenFlush();
    EXPECT_EQ(s.pc.vga.rows(), 50);
    for (int cell = 0; cell < 4000; ++cell) {
        ASSERT_EQ(s.pc.vga.cell_character(cell), 0) << "cell " << cell;
        ASSERT_EQ(s.pc.vga.cell_attribute(cell), 0) << "cell " << cell;
    }
}

TEST(TextVideo, ClearScreenFillsEveryCellInTheCurrentColour) {
    Screen s;
    // Background 3 goes to bits 4-7 and foreground 0 to bits 0-3: 3 * 16 + 0 = 0x30.
    s.video.setColor(3, 0);
    EXPECT_EQ(s.video.currentAttr(), 0x30);
    s.video.clearScreen(' ');
    s.video.screenFlush();
    for (int cell = 0; cell < 4000; ++cell) {
        ASSERT_EQ(s.pc.vga.cell_character(cell), 0x20) << "cell " << cell;
        ASSERT_EQ(s.pc.vga.cell_attribute(cell), 0x30) << "cell " << cell;
    }
}

TEST(TextVideo, FillRowWritesExactlyCountCells) {
    for (int count : {0, 1, 2, 63, 64}) {
        // A new shadow for each count, because cellsWritten looks at the whole screen and would
        // add up the earlier runs.
        Screen s;
        s.video.setColor(1, 15);
        s.video.fillRow(10, 3, count, 0xB4);
        EXPECT_EQ(s.cellsWritten(), count) << "count " << count;
        for (int i = 0; i < count; ++i) {
            const int x = (10 + i) % 80, y = 3 + (10 + i) / 80;
            ASSERT_EQ(s.character(x, y), 0xB4) << "count " << count << " cell " << i;
            ASSERT_EQ(s.attribute(x, y), 0x1F) << "count " << count << " cell " << i;
        }
    }
}

TEST(TextVideo, FillColumnGoesDownAndIgnoresCountsBelowOne) {
    Screen s;
    // Covers rows 2, 3 and 4. The total of 3 below then also proves that the counts 0 and -2 wrote
    // nothing, without looking at columns 5 and 6.
    s.video.fillColumn(4, 2, 3, 'x');
    s.video.fillColumn(5, 2, 0, 'y');
    s.video.fillColumn(6, 2, -2, 'z');
    EXPECT_EQ(s.cellsWritten(), 3);
    EXPECT_EQ(s.character(4, 2), 'x');
    EXPECT_EQ(s.character(4, 4), 'x');
}

TEST(TextVideo, PutStringRunsPastColumn79IntoTheNextRow) {
    Screen s;
    s.video.setColor(0, 7);
    // The third character has offset 160 * 5 + 2 * 80 = 960, which is also 160 * 6 + 2 * 0, the
    // first cell of row 6.
    s.video.putString(78, 5, "abc");
    EXPECT_EQ(s.character(78, 5), 'a');
    EXPECT_EQ(s.character(79, 5), 'b');
    EXPECT_EQ(s.character(0, 6), 'c');
    EXPECT_EQ(s.attribute(0, 6), 0x07);
    EXPECT_EQ(s.cellsWritten(), 3);
}

TEST(TextVideo, NoWriteLeavesTheScreen) {
    Screen s;
    s.video.putString(78, 49, "abcdef");  // the last two cells, then off the end
    // Runs over the 'a' and 'b' just written in columns 78 and 79, so the check of the last cell
    // below expects '#'. The other 35 cells fall past the end.
    s.video.fillRow(75, 49, 40, '#');
    s.video.fillColumn(0, 48, 10, '|');
    s.video.putCell(0, -1, '!');
    s.video.putCell(0, 50, '!');
    // 160 * INT_MAX does not fit an int; the offset has to be worked out in 64 bits, or it could
    // wrap round to a cell on the screen.
    s.video.putCell(INT_MAX, INT_MAX, '!');
    // The run starts 2^31 cells before cell 0 and has 2^31 - 1 cells, so its last one is cell -2
    // and it stops just short of the screen.
    s.video.fillRow(INT_MIN, 0, INT_MAX, '!');
    // The row number itself passes INT_MAX during this run, so it must not be counted in an int.
    s.video.fillColumn(0, INT_MAX - 1, 5, '!');
    s.video.putString(INT_MIN, INT_MIN, "!");
    // The 0xEE filler makes a cell that saveRect skips differ from one that it stores as 0.
    std::vector<uint8_t> buffer(10 * 4 * 2, 0xEE);
    // Leaves the screen in two ways: columns 80-84 go on in the next row, and row 50 does not
    // exist. In row 49 only the first five cells are real.
    s.video.saveRect(75, 47, 10, 4, buffer.data());
    s.video.restoreRect(75, 47, 10, 4, buffer.data());
    EXPECT_EQ(s.character(79, 49), '#');
    EXPECT_EQ(s.character(0, 49), '|');
    // Byte 78 is the character of the last cell in the buffer, column 9 of row 3. It stands for
    // screen cell 50 * 80 + 84 = 4084, past the last cell, 3999.
    EXPECT_EQ(buffer[2 * 9 + 3 * 20], 0);  // a cell past the end reads as empty
}

TEST(TextVideo, SaveDrawRestoreGivesTheCellsBackBitForBit) {
    for (int width : {1, 4, 7, 80}) {
        Screen s;
        for (int i = 0; i < 4000; ++i) {
            // The attribute and the character each take 256 different values before they repeat,
            // so a restore that is off by a cell or a row cannot match by chance.
            s.video.setColor(i % 16, (i / 16) % 16);
            s.video.putCell(i % 80, i / 80, static_cast<uint8_t>(i * 7));
        }
        // A copy of the whole screen, not just the rectangle, so the comparison also catches a
        // restore that writes outside it.
        const ShadowScreen before = *s.video.shadow();
        // Width 80 starts at column 0 to cover whole rows; the narrower ones start at 33 and stay
        // inside their rows.
        const int x = width == 80 ? 0 : 33, y = 11, height = 5;
        std::vector<uint8_t> buffer(width * height * 2);
        s.video.saveRect(x, y, width, height, buffer.data());
        s.video.setColor(2, 9);
        for (int row = 0; row < height; ++row) {
            s.video.fillRow(x, y + row, width, '*');
        }
        s.video.restoreRect(x, y, width, height, buffer.data());
        EXPECT_EQ(s.video.shadow()->bytes, before.bytes) << "width " << width;
    }
}

TEST(TextVideo, SaveRectCopiesRowsWithoutGaps) {
    Screen s;
    s.video.putString(10, 20, "ab");
    s.video.putString(10, 21, "cd");
    uint8_t buffer[8] = {};
    s.video.saveRect(10, 20, 2, 2, buffer);
    // The second row follows at byte 4, right after the two cells of the first, though on the
    // screen the rows lie 160 bytes apart. The 7s are the starting attribute.
    const uint8_t expected[8] = {'a', 7, 'b', 7, 'c', 7, 'd', 7};
    EXPECT_TRUE(std::equal(buffer, buffer + 8, expected));
    uint8_t untouched[4] = {1, 2, 3, 4};
    s.video.saveRect(10, 20, 2, 0, untouched);  // height 0 copies nothing
    EXPECT_EQ(untouched[0], 1);
}

TEST(TextVideo, WithoutAShadowScreenNothingIsDrawnOrFlushed) {
    Screen s;
    s.video.shadowFree();
    EXPECT_EQ(s.video.shadow(), nullptr);
    s.video.putString(0, 0, "text");
    s.video.clearScreen('x');
    s.video.screenFlush();
    EXPECT_EQ(s.pc.vga.cell_character(0), 0);  // screenInit's zeroes still show
}

TEST(TextVideo, ScreenInitProgramsThePaletteInTableOrder) {
    MachineLock lock;
    PortBus ports(lock);
    PcScreen pc(ports);
    RecordingDevice dac;
    // Claimed after PcScreen has been built, so that the index port 0x3C8 and the data port 0x3C9
    // lead to the recorder during screenInit.
    ports.claim(0x3C8, 2, dac);
    TextVideo video(ports, pc.memory, pc.bios_video);
    video.screenInit();

    std::vector<PortAccess> expected;
    // Written out rather than read from paletteTable, so a wrong dacIndex in the table fails here.
    // The levels below do come from the table. The indices jump (5, 20, 7, 56), so the index is
    // expected anew before each colour.
    const uint8_t indices[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    for (int i = 0; i < 16; ++i) {
        expected.push_back(PortAccess::out(0x3C8, indices[i]));
        expected.push_back(PortAccess::out(0x3C9, paletteTable[i].red));
        expected.push_back(PortAccess::out(0x3C9, paletteTable[i].green));
        expected.push_back(PortAccess::out(0x3C9, paletteTable[i].blue));
    }
    EXPECT_EQ(dac.log(), expected);
    EXPECT_EQ(paletteTable[6].dacIndex, 20);
    EXPECT_EQ(paletteTable[6].red, 25);
}

TEST(TextVideo, ScreenInitLeavesFiftyRowsOurColoursBrightBackgroundsAndNoCursor) {
    Screen s;
    const Vga& vga = s.pc.vga;
    EXPECT_EQ(vga.rows(), 50);
    EXPECT_EQ(vga.character_height(), 8);
    EXPECT_FALSE(vga.blinking());
    // Row 100 and column 100 lie beyond the last row, 49, and the last column, 79, which keeps the
    // cursor out of sight.
    EXPECT_EQ(vga.cursor_row(), 100);
    EXPECT_EQ(vga.cursor_column(), 100);
    EXPECT_EQ(vga.text_colour(6), (DacColour{25, 25, 30}));   // steel, through DAC 20
    EXPECT_EQ(vga.text_colour(15), (DacColour{57, 57, 63}));  // white, through DAC 63
    EXPECT_EQ(vga.cell_character(3999), 0);
}

TEST(TextVideo, ScreenShutdownGivesBackTheStandardTextMode) {
    Screen s;
    // Changes the font, the colour and the cells first, so that the checks below see them undone
    // and not merely untouched.
    s.video.fontUploadBuiltin();
    s.video.setColor(1, 2);
    s.video.clearScreen('#');
    s.video.screenFlush();
    s.video.screenShutdown();
    const Vga& vga = s.pc.vga;
    EXPECT_EQ(vga.rows(), 25);
    EXPECT_TRUE(vga.blinking());
    EXPECT_EQ(vga.cell_character(0), ' ');
    EXPECT_EQ(vga.cell_attribute(0), 0x07);
    EXPECT_EQ(vga.text_colour(6), (DacColour{42, 21, 0}));  // brown again
    EXPECT_EQ(vga.glyph_row(0xC9, 0), 0x00);  // the ROM's ╔ top row, not our frame piece
}

TEST(TextVideo, FontPlaneOpenAndCloseSaveAndRestoreSixRegistersInOrder) {
    MachineLock lock;
    PortBus ports(lock);
    PcScreen pc(ports);
    RecordingDevice registers;
    ports.claim(0x3C4, 2, registers);
    ports.claim(0x3CE, 2, registers);
    // The old register values, in the order fontPlaneOpen reads them: sequencer 2 and 4 here, then
    // graphics controller 5, 6, 4 and 7. They are the values the close must write back.
    registers.script_reads(0x3C5, {0x03, 0x02});
    registers.script_reads(0x3CF, {0x10, 0x0E, 0x00, 0x00});
    TextVideo video(ports, pc.memory, pc.bios_video);

    video.fontPlaneOpen(2);
    // Each register takes three steps: select it, read the old value, write the new one. Plane 2
    // appears twice, as the write mask 1 << 2 = 0x04 in sequencer 2 and as the plane number 0x02
    // in graphics controller 4.
    const std::vector<PortAccess> opened = {
        PortAccess::out(0x3C4, 2), PortAccess::in(0x3C5, 0x03), PortAccess::out(0x3C5, 0x04),
        PortAccess::out(0x3C4, 4), PortAccess::in(0x3C5, 0x02), PortAccess::out(0x3C5, 0x07),
        PortAccess::out(0x3CE, 5), PortAccess::in(0x3CF, 0x10), PortAccess::out(0x3CF, 0x00),
        PortAccess::out(0x3CE, 6), PortAccess::in(0x3CF, 0x0E), PortAccess::out(0x3CF, 0x04),
        PortAccess::out(0x3CE, 4), PortAccess::in(0x3CF, 0x00), PortAccess::out(0x3CF, 0x02),
        PortAccess::out(0x3CE, 7), PortAccess::in(0x3CF, 0x00), PortAccess::out(0x3CF, 0xFF),
    };
    EXPECT_EQ(registers.log(), opened);

    registers.clear();
    video.fontPlaneClose();
    // Same registers in the same order, now without reads: each gets the value scripted for it
    // above, such as 0x0E for graphics controller 6.
    const std::vector<PortAccess> closed = {
        PortAccess::out(0x3C4, 2),    PortAccess::out(0x3C5, 0x03), PortAccess::out(0x3C4, 4),
        PortAccess::out(0x3C5, 0x02), PortAccess::out(0x3CE, 5),    PortAccess::out(0x3CF, 0x10),
        PortAccess::out(0x3CE, 6),    PortAccess::out(0x3CF, 0x0E), PortAccess::out(0x3CE, 4),
        PortAccess::out(0x3CF, 0x00), PortAccess::out(0x3CE, 7),    PortAccess::out(0x3CF, 0x00),
    };
    EXPECT_EQ(registers.log(), closed);
}

TEST(TextVideo, FontUploadFillsBytes0To15OfEachSlotAndNeverTheRest) {
    Screen s;
    // Mark the whole of font block 0 through the plane, as the program would.
    s.video.fontPlaneOpen(2);
    for (uint32_t offset = 0; offset < 256 * 32; ++offset) {
        s.pc.memory.write8(0xA0000 + offset, 0xA5);
    }
    // There is one set of saved registers, so a second fontPlaneOpen before this close would save
    // the open plane's values over those of the text mode.
    s.video.fontPlaneClose();

    s.video.fontUploadBuiltin();
    for (int code = 0; code < 256; ++code) {
        for (int line = 0; line < 32; ++line) {
            // Glyphs are 16 bytes apart in builtinFont but 32 apart in the plane: code 1 starts at
            // byte 16 of the table and at offset 32 of the plane. Bytes 16-31 of a slot must keep
            // the 0xA5 mark.
            const uint8_t expected = line < 16 ? builtinFont[code * 16 + line] : 0xA5;
            ASSERT_EQ(s.pc.vga.glyph_row(static_cast<uint8_t>(code), line), expected)
                << "code " << code << " byte " << line;
        }
    }
    // The text mode's registers are back, so the text buffer works again.
    EXPECT_EQ(s.pc.vga.sequencer(2), 0x03);
    EXPECT_EQ(s.pc.vga.graphics(6), 0x0E);
    s.video.putCell(0, 0, 'A');
    s.video.screenFlush();
    EXPECT_EQ(s.pc.vga.cell_character(0), 'A');
}

TEST(TextVideo, FontUploadOfARangeTouchesOnlyItsSlots) {
    Screen s;
    const uint8_t glyphs[2 * 16] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    // Read before the upload, since the slot after the range must keep whatever glyph it had.
    const uint8_t beforeNext = s.pc.vga.glyph_row('C', 0);
    s.video.fontUpload('A', 2, glyphs);
    EXPECT_EQ(s.pc.vga.glyph_row('A', 0), 1);
    EXPECT_EQ(s.pc.vga.glyph_row('A', 15), 16);
    // The 17th byte of the source opens the second glyph; row r of glyph g holds 16 * g + r + 1.
    EXPECT_EQ(s.pc.vga.glyph_row('B', 0), 17);
    EXPECT_EQ(s.pc.vga.glyph_row('C', 0), beforeNext);
}

}  // namespace
}  // namespace fmdeck
