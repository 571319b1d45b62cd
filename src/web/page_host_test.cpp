/*
 * Drives a PageHost with a real Vga and a display that only records what it is given. The tests
 * write text cells or resize the canvas, then check which rectangles were shown and how long the
 * host asked to wait. Most call present() directly, which does not ask the pacer; serve() is used
 * where the pacing takes part.
 */
#include "web/page_host.h"

#include <gtest/gtest.h>

#include <string>

namespace fmdeck {
namespace {

class RecordingDisplay : public PageDisplay {
public:
    // The rectangles and the first pixel are copied, since the host paints into the same buffer
    // again.
    void show(const uint32_t* pixels, int width, int height,
              const std::vector<PixelRect>& changed) override {
        shown.push_back(changed);
        firstPixel = pixels[0];
        size = {width, height};
    }
    void wait(std::chrono::microseconds longest, bool untilFrame) override {
        waited = longest;
        waitedForFrame = untilFrame;
    }
    void message(std::string_view) override {}

    std::vector<std::vector<PixelRect>> shown;
    uint32_t firstPixel = 0;
    std::pair<int, int> size;
    // No wait has been asked for while this is -1.
    std::chrono::microseconds waited{-1};
    bool waitedForFrame = false;
};

// A cell is two bytes, character then attribute: cell 3 is at offsets 6 and 7.
void writeCell(Vga& vga, int cell, uint8_t character, uint8_t attribute) {
    vga.write_memory(Vga::text_buffer_address + 2 * cell, character);
    vga.write_memory(Vga::text_buffer_address + 2 * cell + 1, attribute);
}

TEST(PageHost, ShowsTheWholeCanvasFirstAndThenWhatChanged) {
    Vga vga;
    RecordingDisplay display;
    PageHost host(vga, display);
    host.resize(1000, 600);
    EXPECT_TRUE(host.serve());
    ASSERT_EQ(display.shown.size(), 1u);
    EXPECT_EQ(display.shown[0], (std::vector<PixelRect>{{0, 0, 1000, 600}}));
    EXPECT_EQ(display.size, std::make_pair(1000, 600));
    EXPECT_EQ(display.firstPixel, 0xFF000000u);  // a bar: opaque black in RGBA

    EXPECT_FALSE(host.present());  // nothing changed, nothing shown
    writeCell(vga, 0, 'A', 0x1F);
    EXPECT_TRUE(host.present());
    ASSERT_EQ(display.shown.size(), 2u);
    // A cell is 800 / 80 = 10 pixels wide and 600 / 25 = 24 high, and cell 0 starts right of the
    // left bar.
    ASSERT_EQ(display.shown[1].size(), 1u);
    // The 800x600 picture between two bars of 100; 25 rows of 16 lines.
    EXPECT_EQ(display.shown[1][0], (PixelRect{100, 0, 10, 24}));

    host.resize(1000, 600);  // the same size again paints nothing anew
    EXPECT_FALSE(host.present());
    host.resize(640, 480);
    // The screen is the same, but a new size needs every pixel again.
    EXPECT_TRUE(host.present());
    EXPECT_EQ(display.shown.back(), (std::vector<PixelRect>{{0, 0, 640, 480}}));
}

TEST(PageHost, ACanvasOfNoSizeOrTooLargeShowsNothing) {
    // Each case has one bad side and one good one, so both sides must be checked.
    for (const auto& [width, height] :
         {std::pair{0, 400}, std::pair{720, 0}, std::pair{-5, 400},
          std::pair{PageHost::maxSide + 1, 400}, std::pair{720, PageHost::maxSide + 1}}) {
        Vga vga;
        RecordingDisplay display;
        PageHost host(vga, display);
        host.resize(width, height);
        EXPECT_FALSE(host.present()) << width << "x" << height;
        EXPECT_TRUE(display.shown.empty()) << width << "x" << height;
    }
}

TEST(PageHost, WaitsForTheNextFrameWhileThePictureChangesAndLongerWhenItStands) {
    Vga vga;
    RecordingDisplay display;
    PageHost host(vga, display);
    host.resize(720, 540);
    // 100 ms is longer than a frame, so the wait is not tied to the display's next one.
    host.wait(std::chrono::milliseconds(100));  // nothing shown for long
    EXPECT_EQ(display.waited, std::chrono::milliseconds(100));
    EXPECT_FALSE(display.waitedForFrame);

    ASSERT_TRUE(host.serve());
    host.wait(std::chrono::milliseconds(100));
    EXPECT_TRUE(display.waitedForFrame);
    EXPECT_GT(display.waited.count(), 0);
    EXPECT_LE(display.waited, std::chrono::milliseconds(34));  // a frame of 30 a second
}

}  // namespace
}  // namespace fmdeck
