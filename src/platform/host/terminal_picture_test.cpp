#include "platform/host/terminal_picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/host/terminal_images_test.h"
#include "platform/pc/text_raster.h"
#include "testing/test_screen_rig.h"

namespace fmdeck {
namespace {

// The picture scaled to the terminal's picture rows as the monitor shows
// it: the largest 4:3 area, each pixel taking the picture pixel under its
// centre, black around.
std::vector<uint32_t> expected_picture(const Vga& vga, int width, int height, bool blink_visible) {
    std::vector<uint32_t> frame;
    raster_text_screen(vga, frame, blink_visible);
    std::vector<uint32_t> out(static_cast<size_t>(width) * height, 0);
    const PixelRect area = monitor_area(width, height);
    for (int y = 0; y < area.height; ++y) {
        const int source_y = (2 * y + 1) * frame_height / (2 * area.height);
        for (int x = 0; x < area.width; ++x) {
            const int source_x = (2 * x + 1) * frame_width / (2 * area.width);
            out[static_cast<size_t>(area.y + y) * width + area.x + x] =
                frame[static_cast<size_t>(source_y) * frame_width + source_x];
        }
    }
    return out;
}

// Where the canvas first differs from the picture by more than `tolerance`
// in a channel, as "x,y"; empty when it does not.
std::string first_difference(testing::Canvas& canvas, const std::vector<uint32_t>& picture,
                             int height, int tolerance) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            const uint32_t got = canvas.at(x, y);
            const uint32_t want = picture[static_cast<size_t>(y) * canvas.width + x];
            for (const int shift : {16, 8, 0}) {
                if (std::abs(static_cast<int>(got >> shift & 0xFF) -
                             static_cast<int>(want >> shift & 0xFF)) > tolerance) {
                    return std::to_string(x) + "," + std::to_string(y);
                }
            }
        }
    }
    return "";
}

constexpr TerminalGeometry geometry{100, 40, 9, 18};

// Painted in full, then after changes of a few cells and of the blinking,
// what the terminal shows is the picture; a change sends a small part.
TEST(TerminalPicture, TheTerminalShowsThePictureAfterEveryChange) {
    for (const PictureProtocol protocol : {PictureProtocol::sixel, PictureProtocol::kitty}) {
        const bool sixel = protocol == PictureProtocol::sixel;
        const std::string name = sixel ? "sixel" : "kitty";
        // The levels of sixel colours are percents: within 2 of 8 bits.
        const int tolerance = sixel ? 2 : 0;
        TestScreenRig screen;
        TerminalPicture picture(protocol);
        const int rows = picture.picture_rows(geometry.rows);
        EXPECT_EQ(rows, sixel ? 39 : 40) << name;
        testing::TerminalScreen terminal{
            testing::make_canvas(geometry.columns, geometry.rows, 9, 18)};
        const int height = rows * geometry.cell_height;

        const std::string full = picture.paint(screen.pc.vga, geometry, true);
        terminal.feed(full);
        EXPECT_EQ(
            first_difference(terminal.canvas, expected_picture(screen.pc.vga, 900, height, true),
                             height, tolerance),
            "")
            << name << ", the first paint";
        EXPECT_EQ(picture.paint(screen.pc.vga, geometry, true), "") << name;

        for (int keys = 1; keys <= 3; ++keys) {
            screen.status(keys);
            const std::string change = picture.paint(screen.pc.vga, geometry, true);
            EXPECT_LT(change.size(), full.size() / 10) << name << ", key " << keys;
            terminal.feed(change);
            EXPECT_EQ(first_difference(terminal.canvas,
                                       expected_picture(screen.pc.vga, 900, height, true), height,
                                       tolerance),
                      "")
                << name << ", key " << keys;
        }

        screen.pc.vga.set_blinking(true);
        screen.pc.memory.write8(Vga::text_buffer_address + 2 * (10 * 80 + 5) + 1, 0x9F);
        for (const bool visible : {true, false, true}) {
            terminal.feed(picture.paint(screen.pc.vga, geometry, visible));
            EXPECT_EQ(first_difference(terminal.canvas,
                                       expected_picture(screen.pc.vga, 900, height, visible),
                                       height, tolerance),
                      "")
                << name << ", blinking " << visible;
        }
        EXPECT_EQ(terminal.deleted_while_shown, 0) << name;
    }
}

// However long it runs, kitty keeps no more images than cells: an image
// goes once newer ones cover all of it.
TEST(TerminalPicture, KittyImagesAreDeletedOnceCovered) {
    TestScreenRig screen;
    TerminalPicture picture(PictureProtocol::kitty);
    testing::TerminalScreen terminal{testing::make_canvas(geometry.columns, geometry.rows, 9, 18)};
    terminal.feed(picture.paint(screen.pc.vga, geometry, true));
    for (int keys = 1; keys <= 200; ++keys) {
        screen.status(keys);
        terminal.feed(picture.paint(screen.pc.vga, geometry, true));
    }
    EXPECT_EQ(terminal.deleted_while_shown, 0);
    // The whole screen, and the few that cover the status line.
    EXPECT_LE(terminal.kitty_images.size(), 4u);
    for (const auto& [id, cells] : terminal.kitty_images) {
        bool shown = false;
        for (const int cell : cells) {
            shown |= terminal.top_image[cell] == id;
        }
        EXPECT_TRUE(shown) << "image " << id << " is kept but covered";
    }

    // A new size: every image deleted, and the picture sent whole again.
    const std::string again = picture.paint(screen.pc.vga, {120, 45, 9, 18}, true);
    EXPECT_EQ(again.find("\x1b_Ga=d,d=A,q=2\x1b\\"), 0u);
    EXPECT_EQ(picture.clear(), "\x1b_Ga=d,d=A,q=2\x1b\\");
}

TEST(TerminalPicture, SixelImagesStayWithinTheTerminalsLargestSize) {
    TestScreenRig screen;
    TerminalPicture picture(PictureProtocol::sixel, 300, 200);
    const std::string full = picture.paint(screen.pc.vga, geometry, true);
    int images = 0;
    for (size_t at = full.find("\"1;1;"); at != std::string::npos;
         at = full.find("\"1;1;", at + 1)) {
        size_t i = at + 5;
        const int width = testing::number_at(full, i);
        ++i;
        const int height = testing::number_at(full, i);
        EXPECT_LE(width, 300);
        EXPECT_LE(height, 200);
        EXPECT_EQ(width % 9, 0);  // whole cells
        EXPECT_EQ(height % 18, 0);
        ++images;
    }
    EXPECT_EQ(images, 4 * 4);  // 900 in 297s, 702 in 198s
    testing::TerminalScreen terminal{testing::make_canvas(geometry.columns, geometry.rows, 9, 18)};
    terminal.feed(full);
    const int height = 39 * 18;
    EXPECT_EQ(first_difference(terminal.canvas, expected_picture(screen.pc.vga, 900, height, true),
                               height, 2),
              "");
}

}  // namespace
}  // namespace fmdeck
