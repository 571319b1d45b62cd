#include "platform/host/terminal_painter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/pc/bios_video.h"
#include "platform/pc/rom_font.h"

namespace fmdeck {
namespace {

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
        for (int cell = 0; cell < 4000; ++cell) {
            memory.write8(0xB8000 + 2 * cell, ' ');
            memory.write8(0xB8000 + 2 * cell + 1, 0x07);
        }
    }
    void put(int x, int y, uint8_t code, uint8_t attribute) {
        memory.write8(0xB8000 + 160 * y + 2 * x, code);
        memory.write8(0xB8000 + 160 * y + 2 * x + 1, attribute);
    }
};

TEST(GlyphMatch, RomGlyphsMapToTheirOwnCharacters) {
    std::set<GlyphRows> seen;
    for (int code = 0; code < 256; ++code) {
        GlyphRows rows{};
        for (int r = 0; r < 8; ++r) {
            rows[r] = rom_font_8x8[code * 8 + r];
        }
        const GlyphStandIn stand_in = closest_character(rows);
        EXPECT_EQ(stand_in.distance, 0) << "code " << code;
        EXPECT_FALSE(stand_in.inverted) << "code " << code;
        if (seen.insert(rows).second) {  // the first code drawn this way
            EXPECT_EQ(stand_in.character, cp437_unicode[code]) << "code " << code;
        }
    }
}

TEST(GlyphMatch, OtherShapesGetTheNearestCharacter) {
    struct Case {
        const char* what;
        GlyphRows rows;
        char32_t character;
        bool inverted;
    };
    // clang-format off
    const Case cases[] = {
        {   "thin top edge",                      {0xFF, 0, 0, 0, 0, 0, 0, 0}, U'▔', false},
        { "thin right edge",                         {1, 1, 1, 1, 1, 1, 1, 1}, U'▕', false},
        {"two left columns", {0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0}, U'▎', false},
        { "rows 0-6 filled",    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}, U'▁',  true},
        {      "a lone dot",                      {0, 0, 0, 0x08, 0, 0, 0, 0},  U'·', false},
        {  "the meter cell",       {0, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0}, U'▎',  true},
        {           "blank",                                               {},   U' ', false},
        {            "full", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, U'█', false},
    };
    // clang-format on
    for (const Case& c : cases) {
        const GlyphStandIn stand_in = closest_character(c.rows);
        EXPECT_EQ(stand_in.character, c.character) << c.what;
        EXPECT_EQ(stand_in.inverted, c.inverted) << c.what;
    }
}

TEST(TerminalPainter, FirstPaintSendsEveryCellThenOnlyChanges) {
    Card card;
    TerminalPainter painter(ColourDepth::true_colour);
    const std::string first = painter.paint(card.vga);
    EXPECT_NE(first.find("\x1b[1;1H"), std::string::npos);
    EXPECT_NE(first.find("\x1b[38;2;170;170;170m"), std::string::npos);  // grey on
    EXPECT_NE(first.find("\x1b[48;2;0;0;0m"), std::string::npos);        // black
    EXPECT_EQ(painter.paint(card.vga), "");

    card.put(10, 3, 'A', 0x1F);  // white on blue
    EXPECT_EQ(painter.paint(card.vga), "\x1b[4;11H\x1b[38;2;255;255;255m\x1b[48;2;0;0;170mA");
    card.put(11, 3, 'B', 0x1F);
    card.put(12, 3, 'C', 0x1F);
    EXPECT_EQ(painter.paint(card.vga), "\x1b[4;12HBC");  // adjacent, colours unchanged
}

TEST(TerminalPainter, EveryCodeIsSentAsItsStandInNeverRaw) {
    Card card;
    for (int code = 0; code < 256; ++code) {
        card.put(code % 80, code / 80, static_cast<uint8_t>(code), 0x07);
    }
    TerminalPainter painter(ColourDepth::true_colour);
    const std::string out = painter.paint(card.vga);
    // Outside the escape sequences there is no control byte and no lone
    // byte above 0x7F: only printable ASCII and whole UTF-8 characters.
    for (size_t i = 0; i < out.size(); ++i) {
        const auto byte = static_cast<unsigned char>(out[i]);
        if (byte == 0x1B) {
            while (i < out.size() && !(out[i] >= 'A' && out[i] <= 'Z') && out[i] != 'm') {
                ++i;
            }
            continue;
        }
        ASSERT_GE(byte, 0x20) << "at " << i;
        ASSERT_NE(byte, 0x7F) << "at " << i;
    }
    EXPECT_NE(out.find("☺"), std::string::npos);
    EXPECT_NE(out.find("╬"), std::string::npos);
}

TEST(TerminalPainter, ANewFontRepaintsWithNewStandIns) {
    Card card;
    card.put(0, 0, 0xC9, 0x07);
    TerminalPainter painter(ColourDepth::true_colour);
    EXPECT_NE(painter.paint(card.vga).find("╔"), std::string::npos);
    // Our thin top edge into slot 0xC9.
    card.ports.write(0x3C4, 2);
    card.ports.write(0x3C5, 0x04);
    card.ports.write(0x3C4, 4);
    card.ports.write(0x3C5, 0x07);
    card.ports.write(0x3CE, 6);
    card.ports.write(0x3CF, 0x04);
    card.memory.write8(0xA0000 + 0xC9 * 32, 0xFF);
    for (int row = 1; row < 8; ++row) {
        card.memory.write8(0xA0000 + 0xC9 * 32 + row, 0);
    }
    const std::string repaint = painter.paint(card.vga);
    EXPECT_NE(repaint.find("▔"), std::string::npos);
    EXPECT_NE(repaint.find("\x1b[50;1H"), std::string::npos);  // all of it again
}

TEST(TerminalPainter, Palette256UsesTheNearestEntry) {
    EXPECT_EQ(nearest_palette_256(0x000000), 16);
    EXPECT_EQ(nearest_palette_256(0xFFFFFF), 231);
    EXPECT_EQ(nearest_palette_256(0xFF0000), 196);
    EXPECT_EQ(nearest_palette_256(0x808080), 244);  // grey ramp: 128
    Card card;
    TerminalPainter painter(ColourDepth::palette_256);
    EXPECT_NE(painter.paint(card.vga).find("\x1b[38;5;248m"), std::string::npos);  // 170 grey
}

TEST(TerminalPainter, TooSmallMessageNamesBothSizes) {
    const std::string message = TerminalPainter::too_small_message(60, 20, 80, 50);
    EXPECT_NE(message.find("80x50"), std::string::npos);
    EXPECT_NE(message.find("60x20"), std::string::npos);
}

}  // namespace
}  // namespace fmdeck
