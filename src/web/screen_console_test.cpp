/*
 * Writes through a std::ostream into a ScreenConsole on an emulated PC screen, then reads the
 * cells and the cursor back from the VGA. One test covers control characters and wrapping, the
 * other scrolling.
 */
#include "web/screen_console.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/pc/machine_lock.h"
#include "platform/pc/pc_screen.h"

namespace fmdeck {
namespace {

struct Screen {
    Screen() {
        BiosRegisters regs{.ax = 0x0003};  // mode 3: 80x25 text
        pc.bios_video.int_10h(regs);
    }
    // Row `row` of the screen, its spaces at the end left out.
    std::string row(int row) const {
        std::string text;
        for (int column = 0; column < Vga::columns; ++column) {
            text += static_cast<char>(pc.vga.cell_character(row * Vga::columns + column));
        }
        // On a blank row find_last_not_of gives npos, and adding 1 wraps to 0, so the text is
        // empty.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    // The order matters: members are built as declared, and the bus needs the lock, the screen the
    // bus.
    MachineLock lock;
    PortBus bus{lock};
    PcScreen pc{bus};
};

TEST(ScreenConsole, WritesAsTheConsoleDeviceDoes) {
    Screen screen;
    ScreenConsole console(screen.pc.memory, screen.pc.bios_video, screen.pc.vga);
    std::ostream out(&console);
    // The return lets "T" replace "t", and the backspace lets "Z" replace "y". The tabs put "a" at
    // column 8 and, from column 9, "b" at 16. Of the 85 signs 80 fill row 4 and 5 go on to row 5.
    out << "one\ntwo\rT\n\ta\tb\nxy\bZ\n" << std::string(85, '=') << "!\nend";
    EXPECT_EQ(screen.row(0), "one");
    EXPECT_EQ(screen.row(1), "Two");
    EXPECT_EQ(screen.row(2), "        a       b");
    EXPECT_EQ(screen.row(3), "xZ");
    EXPECT_EQ(screen.row(4), std::string(80, '='));  // a full line goes on below
    EXPECT_EQ(screen.row(5), "=====!");
    EXPECT_EQ(screen.row(6), "end");
    EXPECT_EQ(screen.pc.vga.cell_attribute(6 * 80), 0x07);
    EXPECT_EQ(screen.pc.vga.cursor_row(), 6);
    EXPECT_EQ(screen.pc.vga.cursor_column(), 3);
}

TEST(ScreenConsole, ScrollsUpAtTheBottom) {
    Screen screen;
    ScreenConsole console(screen.pc.memory, screen.pc.bios_video, screen.pc.vga);
    std::ostream out(&console);
    for (int line = 0; line < 30; ++line) {
        out << "line " << line << '\n';
    }
    EXPECT_EQ(screen.row(0), "line 6");
    EXPECT_EQ(screen.row(23), "line 29");
    EXPECT_EQ(screen.row(24), "");
    EXPECT_EQ(screen.pc.vga.cursor_row(), 24);
    EXPECT_EQ(screen.pc.vga.cursor_column(), 0);
}

}  // namespace
}  // namespace fmdeck
