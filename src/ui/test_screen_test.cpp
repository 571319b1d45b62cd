/*
 * Checks the text layer down to finished pixels: each test draws into a ShadowScreen, flushes it
 * to the emulated VGA and reads back the RGB picture. One compares the whole test screen with a
 * stored PNG, the other checks single pixels. The shadow must be allocated before drawing, and the
 * flush must come before the picture is taken.
 */
#include "ui/test_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/pc/pc_screen.h"
#include "testing/golden_picture.h"

namespace fmdeck {
namespace {

// The golden picture is made by the screentest tool:
//   build/src/screentest --snapshot src/ui/testdata/test_screen.png
// Look at it before committing a new one.
TEST(TestScreen, PictureMatchesTheGoldenPng) {
    MachineLock lock;
    PortBus ports(lock);
    PcScreen pc(ports);
    TextVideo video(ports, pc.memory, pc.bios_video);
    UiPrimitives ui(video);
    ASSERT_EQ(video.shadowAlloc(), 1);
    video.screenInit();
    video.fontUploadBuiltin();
    drawTestScreen(video, ui);
    video.screenFlush();
    const RgbImage picture = vga_picture(pc.vga);

    const std::string golden_path =
        std::string(FMDECK_SOURCE_DIR) + "/src/ui/testdata/test_screen.png";
    RgbImage golden;
    ASSERT_EQ(read_golden_picture(golden_path, golden), "");
    ASSERT_EQ(golden.width, 720);
    ASSERT_EQ(golden.height, 400);
    int differing = 0;
    int first = -1;
    for (size_t i = 0; i < golden.pixels.size(); ++i) {
        if (golden.pixels[i] != picture.pixels[i]) {
            ++differing;
            // Keeps the earliest index only; -1 means no difference yet.
            first = first < 0 ? static_cast<int>(i) : first;
        }
    }
    // Cells are 9 by 8 pixels: index 7210 is x 10, y 10, so cell (1, 1).
    EXPECT_EQ(differing, 0) << "first at x " << first % 720 << ", y " << first / 720 << " (cell "
                            << first % 720 / 9 << ", " << first / 720 / 8 << ")";
    // EXPECT_EQ does not end the test, so the drawn picture still gets written.
    if (differing != 0) {
        const std::string actual = std::string(FMDECK_BINARY_DIR) + "/test_screen_actual.png";
        write_picture(actual, picture);
        ADD_FAILURE() << "the picture drawn now is in " << actual;
    }
}

TEST(TestScreen, PixelsFollowTheNinthColumnRuleAndTheDac) {
    MachineLock lock;
    PortBus ports(lock);
    PcScreen pc(ports);
    TextVideo video(ports, pc.memory, pc.bios_video);
    ASSERT_EQ(video.shadowAlloc(), 1);
    video.screenInit();
    video.fontUploadBuiltin();
    video.setColor(1, 15);
    video.putCell(0, 0, 0xC9);  // thin top edge: line graphics, column 8 repeats column 7
    video.putCell(1, 0, 0xB4);  // full block outside 0xC0-0xDF: column 8 is background
    video.screenFlush();
    const RgbImage picture = vga_picture(pc.vga);
    // Six-bit DAC levels widen to eight bits by repeating their top two bits: 57 becomes 228 + 3 =
    // 0xE7.
    const uint32_t white = 0xE7E7FF;  // 57, 57, 63
    const uint32_t navy = 0x000041;   // 0, 0, 16
    EXPECT_EQ(picture.pixels[0], white);
    EXPECT_EQ(picture.pixels[8], white);
    // Index 720 starts the second scan line, just below the glyph's lit edge.
    EXPECT_EQ(picture.pixels[720], navy);
    EXPECT_EQ(picture.pixels[9 + 7], white);
    EXPECT_EQ(picture.pixels[9 + 8], navy);
    EXPECT_EQ(picture.pixels[720 * 399 + 719], 0u);  // black, cell (79, 49)
}

}  // namespace
}  // namespace fmdeck
