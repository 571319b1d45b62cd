/*
 * Checks the boxes, formatted text and saved rectangles of the player's screens by reading the
 * ShadowScreen they draw into. The Ui fixture only allocates the shadow: nothing here flushes, so
 * the display is not set up. The shadow starts as zeroes, which lets a test tell an untouched cell
 * from one filled with a space.
 */
#include "ui/ui_primitives.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/pc/pc_screen.h"
#include "testing/screen_rig.h"

namespace fmdeck {
namespace {

struct Ui : ScreenRig {
    Ui() { video.shadowAlloc(); }
    uint8_t at(int x, int y) const { return video.shadow()->bytes[160 * y + 2 * x]; }
    // Uses the shadow's own offsets, so a width that passes column 79 reads on in the next row.
    // Untouched cells come back as '\0' characters inside the string.
    std::string row(int x, int y, int width) const {
        std::string text;
        for (int i = 0; i < width; ++i) {
            text += static_cast<char>(at(x + i, y));
        }
        return text;
    }
};

TEST(DrawBox, ThinThreeByThreeFramesOneSpace) {
    Ui u;
    u.video.setColor(10, 13);
    u.ui.drawBox(10, 5, 12, 7, BOX_THIN);
    // The thin pieces count up from 0xC8: 0-2 make the top row, 3-5 the bottom row, and 6 and 7
    // the left and right sides.
    EXPECT_EQ(u.row(10, 5, 3), "\xC8\xC9\xCA");
    EXPECT_EQ(u.row(10, 6, 3), "\xCE \xCF");
    EXPECT_EQ(u.row(10, 7, 3), "\xCB\xCC\xCD");
    for (int y = 5; y <= 7; ++y) {
        for (int x = 10; x <= 12; ++x) {
            EXPECT_EQ(u.video.shadow()->bytes[160 * y + 2 * x + 1], 0xAD);
        }
    }
    EXPECT_EQ(u.at(9, 6), 0);
    EXPECT_EQ(u.at(13, 6), 0);
}

TEST(DrawBox, AnyOtherStyleIsThick) {
    for (int style : {1, 2, -1}) {
        Ui u;
        u.ui.drawBox(0, 0, 4, 3, style);
        EXPECT_EQ(u.row(0, 0, 5), "\xC0\xC1\xC1\xC1\xC2") << style;
        EXPECT_EQ(u.row(0, 1, 5), "\xC6   \xC7") << style;
        EXPECT_EQ(u.row(0, 2, 5), "\xC6   \xC7") << style;
        EXPECT_EQ(u.row(0, 3, 5), "\xC3\xC4\xC4\xC4\xC5") << style;
    }
}

TEST(DrawBox, TwoColumnsWideHasCornersEdgesAndNoInterior) {
    Ui u;
    // With x2 = x1 + 1 the loops over the columns between the corners start at 31 and end before
    // 31, so no edge piece or space is drawn.
    u.ui.drawBox(30, 10, 31, 13, BOX_THIN);
    EXPECT_EQ(u.row(30, 10, 2), "\xC8\xCA");
    EXPECT_EQ(u.row(30, 11, 2), "\xCE\xCF");
    EXPECT_EQ(u.row(30, 12, 2), "\xCE\xCF");
    EXPECT_EQ(u.row(30, 13, 2), "\xCB\xCD");
    EXPECT_EQ(u.row(29, 11, 1), std::string(1, '\0'));
    EXPECT_EQ(u.row(32, 11, 1), std::string(1, '\0'));
}

TEST(DrawBox, CornersFarOffTheScreenDrawNothingAndDoNotOverflow) {
    Ui u;
    u.ui.drawBox(INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX, BOX_THIN);
    u.ui.drawBox(INT_MIN, INT_MIN, INT_MIN + 1, INT_MIN + 1, BOX_THICK);
    // Each side is 2^32 cells, and their product would overflow even 64 bits, so the sides are
    // checked before they are multiplied. The push still raises the depth, and its pop leaves the
    // 'x' alone.
    u.ui.pushScreenRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX);  // too large to save
    u.video.putCell(0, 0, 'x');
    u.ui.popScreenRect();
    EXPECT_EQ(u.at(0, 0), 'x');
    EXPECT_EQ(u.ui.depth(), 0);
}

TEST(PrintAt, FormatsIntoTheBufferAndWritesAtThePosition) {
    Ui u;
    u.ui.printAt(0, 0, "%3d|%-4s|%05u|%%", 7, "ab", 42u);
    u.ui.printAt(78, 1, "xyz");
    // The text has 16 characters; the 17th cell shows that the terminating zero ends the run and
    // no cell is written for it.
    EXPECT_EQ(u.row(0, 0, 17), std::string("  7|ab  |00042|%") + '\0');
    EXPECT_EQ(u.row(78, 1, 2) + u.row(0, 2, 1), "xyz");
}

TEST(PrintAt, CutsATextLongerThan255Characters) {
    Ui u;
    const std::string text(300, 'w');
    u.ui.printAt(0, 0, "%s", text.c_str());
    // The 256-byte buffer keeps one byte for the terminator, so characters 0-254 are drawn. The
    // last is at column 14 of row 3, and column 15 stays empty.
    EXPECT_EQ(u.at(254 % 80, 254 / 80), 'w');
    EXPECT_EQ(u.at(255 % 80, 255 / 80), 0);
}

TEST(ScreenRectStack, PopRestoresThePushedRectangleExactly) {
    Ui u;
    for (int i = 0; i < 4000; ++i) {
        u.video.setColor(i % 16, (i / 3) % 16);
        u.video.putCell(i % 80, i / 80, static_cast<uint8_t>(i));
    }
    const ShadowScreen before = *u.video.shadow();
    u.ui.pushScreenRect(17, 7, 61, 43);  // 45 x 37 cells
    EXPECT_EQ(u.ui.depth(), 1);
    u.video.setColor(0, 0);
    // A box in attribute 0, one cell right and down, then the window over it. Together they reach
    // exactly the corners of the saved rectangle, (17, 7) and (61, 43).
    u.ui.drawBox(18, 8, 61, 43, BOX_THIN);
    u.video.setColor(10, 13);
    u.ui.drawBox(17, 7, 60, 42, BOX_THIN);
    u.ui.printAt(20, 9, "Load W1M/SOP/IMS(Not Yet..)");
    u.ui.popScreenRect();
    EXPECT_EQ(u.ui.depth(), 0);
    EXPECT_EQ(u.video.shadow()->bytes, before.bytes);
}

TEST(ScreenRectStack, NestedPushesPopInReverseOrder) {
    Ui u;
    u.video.clearScreen('.');
    u.ui.pushScreenRect(0, 0, 9, 9);
    u.video.fillRow(0, 0, 10, 'a');
    u.ui.pushScreenRect(0, 0, 4, 0);
    u.video.fillRow(0, 0, 10, 'b');
    u.ui.popScreenRect();
    // The inner pop brings back only the five cells it saved, as 'a'; columns 5-9 keep the 'b'
    // drawn after it.
    EXPECT_EQ(u.row(0, 0, 10), "aaaaabbbbb");
    u.ui.popScreenRect();
    EXPECT_EQ(u.row(0, 0, 10), "..........");
}

TEST(ScreenRectStack, PushesPastSixAndPopsPastEmptyStayPaired) {
    Ui u;
    u.video.clearScreen('0');
    for (int level = 1; level <= 8; ++level) {
        // Push n saves the cell as level n - 1 left it, so the first six slots hold '0' to '5'.
        u.ui.pushScreenRect(0, 0, 0, 0);
        u.video.putCell(0, 0, static_cast<uint8_t>('0' + level));
    }
    EXPECT_EQ(u.ui.depth(), 8);
    u.ui.popScreenRect();  // pushes 7 and 8 saved nothing
    u.ui.popScreenRect();
    EXPECT_EQ(u.at(0, 0), '8');
    u.ui.popScreenRect();  // the sixth: the cell as it was before it
    EXPECT_EQ(u.at(0, 0), '5');
    // Five of these pops restore '4' down to '0'; the other five find the depth at 0 and must not
    // take it below.
    for (int i = 0; i < 10; ++i) {
        u.ui.popScreenRect();
    }
    EXPECT_EQ(u.at(0, 0), '0');
    EXPECT_EQ(u.ui.depth(), 0);
}

}  // namespace
}  // namespace fmdeck
