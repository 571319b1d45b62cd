#include "platform/host/terminal_painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "platform/pc/bios_video.h"

namespace fmdeck {
namespace {

// The members depend on their order: ports is built from lock, and both buses must exist before
// the constructor body attaches the VGA to them.
struct Card {
    MachineLock lock;
    PortBus ports{lock};
    MemoryBus memory;
    Vga vga;
    Card() {
        vga.attach(ports, memory);
        BiosVideo bios(vga);
        BiosRegisters regs{.ax = 0x1112};
        bios.int_10h(regs);  // 50 rows, the ROM font
        // 80 x 50 cells of two bytes, character then attribute. Filling them all with
        // grey-on-black blanks gives the tests known colours to expect.
        for (int cell = 0; cell < 4000; ++cell) {
            memory.write8(0xB8000 + 2 * cell, ' ');
            memory.write8(0xB8000 + 2 * cell + 1, 0x07);
        }
    }
    void put(int x, int y, uint8_t code, uint8_t attribute) {
        memory.write8(0xB8000 + 160 * y + 2 * x, code);
        memory.write8(0xB8000 + 160 * y + 2 * x + 1, attribute);
    }
    // A glyph of 8 rows into the font, as the player uploads one: plane 2
    // alone, sequential, at 0xA0000.
    void glyph(uint8_t code, const std::array<uint8_t, 8>& rows) {
        // The register writes are not undone afterwards, so the tests put their cells first and
        // load glyphs second.
        ports.write(0x3C4, 2);
        ports.write(0x3C5, 0x04);
        ports.write(0x3C4, 4);
        ports.write(0x3C5, 0x07);
        ports.write(0x3CE, 6);
        ports.write(0x3CF, 0x04);
        for (int row = 0; row < 8; ++row) {
            // Each code owns 32 bytes of the font plane however tall its glyph is, so 0xC9 starts
            // at offset 0x1920.
            memory.write8(0xA0000 + code * 32 + row, rows[static_cast<size_t>(row)]);
        }
    }
};

TerminalPainter utf8_painter(ColourDepth depth) {
    return TerminalPainter(depth, CharacterSet::utf8(AmbiguousWidth::narrow));
}

TEST(TerminalPainter, FirstPaintSendsEveryCellThenOnlyChanges) {
    Card card;
    TerminalPainter painter = utf8_painter(ColourDepth::direct);
    const std::string first = painter.paint(card.vga);
    EXPECT_NE(first.find("\x1b[1;1H"), std::string::npos);
    EXPECT_NE(first.find("\x1b[38;2;170;170;170m"), std::string::npos);  // grey on
    EXPECT_NE(first.find("\x1b[48;2;0;0;0m"), std::string::npos);        // black
    // Nothing was written between the two paints, so not even a cursor move may come out.
    EXPECT_EQ(painter.paint(card.vga), "");

    card.put(10, 3, 'A', 0x1F);  // white on blue
    // Cell (10, 3) counts from zero and the escape from one, row first, hence 4;11.
    EXPECT_EQ(painter.paint(card.vga), "\x1b[4;11H\x1b[38;2;255;255;255m\x1b[48;2;0;0;170mA");
    card.put(11, 3, 'B', 0x1F);
    card.put(12, 3, 'C', 0x1F);
    // Each paint starts with the cursor position unknown, so one move precedes B; C follows
    // without one. The colours, unlike the position, carry over from the paint before.
    EXPECT_EQ(painter.paint(card.vga), "\x1b[4;12HBC");  // adjacent, colours unchanged
}

TEST(TerminalPainter, EveryCodeIsSentAsItsStandInNeverRaw) {
    Card card;
    for (int code = 0; code < 256; ++code) {
        // The 256 codes fill rows 0 to 2 and the first 16 cells of row 3.
        card.put(code % 80, code / 80, static_cast<uint8_t>(code), 0x07);
    }
    for (const bool utf8 : {true, false}) {
        TerminalPainter painter(
            ColourDepth::direct,
            utf8 ? CharacterSet::utf8(AmbiguousWidth::narrow) : CharacterSet::ascii());
        const std::string out = painter.paint(card.vga);
        // Outside the escape sequences there is no control byte, and no
        // byte above 0x7F at all in ASCII.
        for (size_t i = 0; i < out.size(); ++i) {
            // Unsigned, so that UTF-8 bytes compare as above 0x7F and not as negative numbers.
            const auto byte = static_cast<unsigned char>(out[i]);
            if (byte == 0x1B) {
                // Stops on the letter that ends the sequence, H or m; the loop's own increment
                // then steps past it.
                while (i < out.size() && !(out[i] >= 'A' && out[i] <= 'Z') && out[i] != 'm') {
                    ++i;
                }
                continue;
            }
            ASSERT_GE(byte, 0x20) << "at " << i;
            ASSERT_NE(byte, 0x7F) << "at " << i;
            ASSERT_TRUE(utf8 || byte < 0x80) << "at " << i;
        }
        EXPECT_NE(out.find(utf8 ? "☺" : "o"), std::string::npos);
        EXPECT_NE(out.find(utf8 ? "╬" : "+"), std::string::npos);
    }
}

TEST(TerminalPainter, ANewFontRepaintsWithNewStandIns) {
    Card card;
    card.put(0, 0, 0xC9, 0x07);
    TerminalPainter painter = utf8_painter(ColourDepth::direct);
    EXPECT_NE(painter.paint(card.vga).find("╔"), std::string::npos);
    // The player's thin top edge into slot 0xC9.
    card.glyph(0xC9, {0xFF, 0, 0, 0, 0, 0, 0, 0});
    const std::string repaint = painter.paint(card.vga);
    EXPECT_NE(repaint.find("─"), std::string::npos);
    // Only cell 0 shows the changed glyph, so a move to row 50 appears only if the whole screen
    // was sent.
    EXPECT_NE(repaint.find("\x1b[50;1H"), std::string::npos);  // all of it again
}

TEST(TerminalPainter, InvertedStandInsSwapTheCellsColours) {
    Card card;
    card.put(0, 0, 0xDB, 0x1F);
    // Rows 0-6 filled: the player's glyph 0xDB, a lower eighth block inverted.
    card.glyph(0xDB, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0});
    TerminalPainter painter = utf8_painter(ColourDepth::direct);
    const std::string out = painter.paint(card.vga);
    const std::string blue_on_white = "\x1b[1;1H\x1b[0m\x1b[38;2;0;0;170m\x1b[48;2;255;255;255m▁";
    EXPECT_EQ(out.substr(0, blue_on_white.size()), blue_on_white);
}

// Placed by a layout: the screen's cells where it puts them, the rest of
// their rows in the backdrop's colour, and nothing of the rows it leaves out.
TEST(TerminalPainter, ALayoutPlacesTheScreenWithMarginsInTheBackdrop) {
    Card card;
    for (int cell = 0; cell < 4000; ++cell) {
        card.put(cell % 80, cell / 80, ' ', 0x30);  // the backdrop: cyan
    }
    card.put(10, 5, 'A', 0x1F);
    card.put(10, 6, 'B', 0x1F);
    card.put(10, 7, 'C', 0x1F);
    TerminalPainter painter = utf8_painter(ColourDepth::direct);
    TerminalLayout layout;
    layout.view = TerminalView::part;
    layout.left = 3;
    layout.first_column = 10;
    layout.columns = 4;
    layout.rows = {5, 7};
    const std::string out = painter.paint(card.vga, layout, 12);
    // The characters alone, a row each after its cursor move.
    std::string shown;
    for (size_t at = 0; at < out.size(); ++at) {
        if (out[at] == '\x1b') {
            const size_t end = out.find_first_of("mH", at);
            shown += out[end] == 'H' ? "|" : "";
            at = end;
        } else {
            shown += out[at];
        }
    }
    EXPECT_EQ(shown, "|   A        |   C        ") << "rows 5 and 7, the part from column 3";
    EXPECT_LT(out.find("\x1b[48;2;0;170;170m"), out.find('A')) << "the margin in the backdrop";
    EXPECT_NE(out.find("\x1b[48;2;0;0;170mA"), std::string::npos);
    EXPECT_EQ(painter.paint(card.vga, layout, 12), "");
    card.put(11, 7, 'D', 0x1F);
    const std::string change = painter.paint(card.vga, layout, 12);
    EXPECT_EQ(change.substr(0, 6), "\x1b[2;5H");
    EXPECT_EQ(change.back(), 'D');
    EXPECT_EQ(std::count(change.begin(), change.end(), 'H'), 1) << "one cell sent";
    layout.left = 4;  // placed anew: all of it again
    EXPECT_GT(painter.paint(card.vga, layout, 12).size(), 24u);
}

}  // namespace
}  // namespace fmdeck
