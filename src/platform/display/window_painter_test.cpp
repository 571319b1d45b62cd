/*
 * Tests the painter that draws an emulated text screen into a window buffer and reports which
 * rectangles it touched. The tests change the Vga through memory, DAC, font and mode calls, hand
 * it to WindowPainter::paint and judge both the pixels and the returned rectangles. A slow
 * reference picture, built here from raster_text_screen and monitor_area, supplies the expected
 * pixels. The painter remembers what it last painted, so the order of calls matters: set_target
 * comes first, and each later paint is measured against the one before.
 */
#include "platform/display/window_painter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/pc/text_raster.h"

namespace fmdeck {
namespace {

// In the 721x400 case the width is rounded down: 400 * 4 / 3 gives 533, and the 188 columns left
// over split into bars of 94. The 0x0 case must give an empty area rather than divide by zero or
// go negative.
TEST(MonitorArea, IsTheLargestCentredFourByThree) {
    struct Case {
        int width, height;
        PixelRect area;
    };
    // clang-format off
    const Case cases[] = {
        { 960, 720,   {0, 0, 960, 720}},
        {1200, 600, {200, 0, 800, 600}}, // bars left and right
        { 800, 900, {0, 150, 800, 600}}, // bars above and below
        { 721, 400,  {94, 0, 533, 400}},
        {   0,   0,       {0, 0, 0, 0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(monitor_area(c.width, c.height), c.area) << c.width << "x" << c.height;
    }
}

// A cell takes two bytes, character first and attribute second, so cell 81 (row 1, column 1 of 80)
// lies at offsets 162 and 163.
void write_cell(Vga& vga, int cell, uint8_t character, uint8_t attribute) {
    vga.write_memory(Vga::text_buffer_address + 2 * cell, character);
    vga.write_memory(Vga::text_buffer_address + 2 * cell + 1, attribute);
}

// The index is written once and the three data writes follow in the order red, green, blue,
// because the DAC takes a colour's components one after another through the same port.
void set_dac(Vga& vga, uint8_t index, DacColour colour) {
    vga.write(Vga::dac_write_index_port, index);
    vga.write(Vga::dac_data_port, colour.red);
    vga.write(Vga::dac_data_port, colour.green);
    vga.write(Vga::dac_data_port, colour.blue);
}

// The whole picture rastered and then scaled pixel by pixel, each window
// pixel taking the picture pixel under its centre: what every paint, full
// or not, must leave in the window.
std::vector<uint32_t> scaled_picture(const Vga& vga, int width, int height, PixelLayout layout) {
    std::vector<uint32_t> frame;
    raster_text_screen(vga, frame);
    // Filling with the pixel of colour 0 first gives the bars their expected value, as the loops
    // below write only inside the area.
    std::vector<uint32_t> window(static_cast<size_t>(width) * height, layout.pixel_of(0));
    const PixelRect area = monitor_area(width, height);
    for (int y = 0; y < area.height; ++y) {
        // The centre of row y is y + 1/2, doubled here to stay in integers. Were 400 picture rows
        // spread over 600, window rows 0, 1, 2, 3 would read picture rows 0, 1, 1, 2. The result
        // stays below frame_height because 2 * y + 1 is less than 2 * area.height.
        const int source_y = (2 * y + 1) * frame_height / (2 * area.height);
        for (int x = 0; x < area.width; ++x) {
            const int source_x = (2 * x + 1) * frame_width / (2 * area.width);
            window[static_cast<size_t>(area.y + y) * width + area.x + x] =
                layout.pixel_of(frame[static_cast<size_t>(source_y) * frame_width + source_x]);
        }
    }
    return window;
}

// Where a target with rows `pitch` apart first differs from a picture of
// `width` x `height`, as "x,y"; empty when they are the same.
std::string first_difference(const std::vector<uint32_t>& target, int pitch,
                             const std::vector<uint32_t>& picture, int width, int height) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Each buffer is indexed with its own row length, so the padding after a target's row
            // is never compared.
            if (target[static_cast<size_t>(y) * pitch + x] !=
                picture[static_cast<size_t>(y) * width + x]) {
                return std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    return "";
}

// After each change in a sequence, the painted window equals the picture
// painted afresh and the scaled raster; a display that receives only the
// returned rectangles shows the same; and a change of cells sends only a
// small part of the window, a change of the look all of it.
TEST(WindowPainter, PaintsWhatChangedAsAFullPaintWould) {
    // One change to the screen; whole_window selects whether the paint after it must return the
    // full window or only a small share.
    struct Step {
        std::string name;
        std::function<void(Vga&)> change;
        bool whole_window;
    };
    std::array<uint8_t, 256 * 16> other_font{};
    for (size_t i = 0; i < other_font.size(); ++i) {
        // Parsed as (i * 37) ^ (i >> 4), then cut to a byte: i = 17 gives 629 ^ 1 = 628, stored as
        // 116.
        other_font[i] = static_cast<uint8_t>(i * 37 ^ i >> 4);
    }
    // The steps share one Vga and one painter per target, so each builds on the state left before
    // it. The cell in row 49, for instance, relies on the step that sets 50 rows.
    const std::vector<Step> steps = {
        {"first paint", [](Vga&) {}, true},
        {"nothing changed", [](Vga&) {}, false},
        {"a line-drawing cell", [](Vga& v) { write_cell(v, 81, 0xC4, 0x1E); }, false},
        {"a block of cells",
         [](Vga& v) {
             for (int row = 10; row < 14; ++row) {
                 for (int column = 30; column < 36; ++column) {
                     write_cell(v, row * 80 + column, static_cast<uint8_t>('A' + column - 30),
                                0x2F);
                 }
             }
         },
         false},
        {"scattered cells and the corners",
         [](Vga& v) {
             // Besides the four corners, cells 407 and 409 change with an unchanged cell between
             // them.
             for (const int cell : {0, 79, 24 * 80, 24 * 80 + 79, 5 * 80 + 7, 5 * 80 + 9}) {
                 write_cell(v, cell, 0xDB, 0x4A);
             }
         },
         false},
        {"an attribute alone, with the blink bit",
         [](Vga& v) { v.write_memory(Vga::text_buffer_address + 2 * 82 + 1, 0xC9); }, false},
        {"a text colour of the DAC",
         [](Vga& v) {
             // The DAC entry is looked up through attribute_palette, since a text colour's number
             // need not be its DAC index.
             set_dac(v, attribute_palette[1], {63, 10, 0});
         },
         true},
        {"a DAC colour no text colour shows",
         [](Vga& v) {
             set_dac(v, 100, {1, 2, 3});
         },
         false},
        {"the font", [&](Vga& v) { v.load_font(0, other_font.data(), 16); }, true},
        {"blinking off", [](Vga& v) { v.set_blinking(false); }, true},
        {"50 rows", [](Vga& v) { v.set_character_height(8); }, true},
        {"a cell of the lowest row", [](Vga& v) { write_cell(v, 49 * 80 + 40, 'z', 0x71); }, false},
        {"the mode set", [](Vga& v) { v.set_text_mode(); }, true},
    };
    struct Target {
        int width, height;
        PixelLayout layout;
    };
    // clang-format off
    const Target targets[] = {
        { 960, 720,                     {}},
        {1200, 600,                     {}}, // bars beside the picture
        { 720, 540,                     {}},
        { 640, 480,                     {}}, // shrunk: some cells lose a column
        { 300, 200,                     {}}, // shrunk: some cells vanish
        {1024, 576, {0, 8, 16, 0xFF000000}}, // red low, opaque alpha
    };
    // clang-format on
    for (const Target& t : targets) {
        // Rows three pixels longer than the window expose any mix-up of width and pitch.
        const int pitch = t.width + 3;
        Vga vga;
        WindowPainter painter;
        painter.set_target(t.width, t.height, t.layout);
        // The marker value makes pixels that were never painted show up as differences; the
        // display starts with the same marker, so a rectangle left out of the returned list shows
        // there too.
        std::vector<uint32_t> window(static_cast<size_t>(pitch) * t.height, 0x12345678);
        std::vector<uint32_t> display = window;
        std::vector<uint32_t> afresh(static_cast<size_t>(t.width) * t.height);
        for (const Step& step : steps) {
            const std::string where =
                std::to_string(t.width) + "x" + std::to_string(t.height) + ", " + step.name;
            step.change(vga);
            const std::vector<PixelRect> rects = painter.paint(vga, window.data(), pitch);
            int64_t sent = 0;
            for (const PixelRect& r : rects) {
                // An assertion that ends the test, because the copy below would run outside the
                // buffers with a bad rectangle.
                ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 &&
                            r.x + r.width <= t.width && r.y + r.height <= t.height)
                    << where;
                for (int y = r.y; y < r.y + r.height; ++y) {
                    std::copy_n(&window[static_cast<size_t>(y) * pitch + r.x], r.width,
                                &display[static_cast<size_t>(y) * pitch + r.x]);
                }
                // Overlapping rectangles count twice, so sending the same pixels again uses up the
                // allowance below.
                sent += int64_t{r.width} * r.height;
            }
            if (step.whole_window) {
                EXPECT_EQ(rects, (std::vector<PixelRect>{{0, 0, t.width, t.height}})) << where;
            } else {
                // The limit is a twentieth of the window: 34560 pixels at 960x720, where the block
                // of 24 cells, each 12 by about 29, needs roughly 8300.
                EXPECT_LT(sent, int64_t{t.width} * t.height / 20) << where;
            }

            // A painter without memory of earlier paints separates the two kinds of failure: if
            // afresh differs, the drawing is wrong; if only window differs, the tracking of
            // changes is.
            WindowPainter fresh;
            fresh.set_target(t.width, t.height, t.layout);
            fresh.paint(vga, afresh.data(), t.width);
            const std::vector<uint32_t> expected = scaled_picture(vga, t.width, t.height, t.layout);
            EXPECT_EQ(first_difference(afresh, t.width, expected, t.width, t.height), "") << where;
            EXPECT_EQ(first_difference(window, pitch, expected, t.width, t.height), "") << where;
            EXPECT_EQ(first_difference(display, pitch, expected, t.width, t.height), "") << where;
        }
        // Index t.width is the first padding pixel after row 0.
        EXPECT_EQ(window[t.width], 0x12345678u) << "the pitch's padding is left alone";
    }
}

TEST(WindowPainter, RepaintsEverythingWhenTold) {
    Vga vga;
    WindowPainter painter;
    painter.set_target(800, 600);
    std::vector<uint32_t> window(800 * 600);
    painter.paint(vga, window.data(), 800);
    EXPECT_TRUE(painter.paint(vga, window.data(), 800).empty());
    painter.forget();
    EXPECT_EQ(painter.paint(vga, window.data(), 800), (std::vector<PixelRect>{{0, 0, 800, 600}}));
    // A new target must bring a full repaint though the Vga is unchanged. The buffer made for
    // 800x600 is large enough for the smaller size.
    painter.set_target(640, 480);
    EXPECT_EQ(painter.paint(vga, window.data(), 640), (std::vector<PixelRect>{{0, 0, 640, 480}}));
}

TEST(WindowPainter, SendsABlockOfChangedCellsAsOneRectangle) {
    Vga vga;
    WindowPainter painter;
    painter.set_target(720, 400);  // one window pixel per picture pixel
    std::vector<uint32_t> window(720 * 400);
    painter.paint(vga, window.data(), 720);
    // Changes columns 10 to 13 and, well apart from them, column 40, in each of three adjoining
    // rows: two groups that should merge downwards but not across the gap.
    for (int row = 3; row < 6; ++row) {
        for (int column = 10; column < 14; ++column) {
            write_cell(vga, row * 80 + column, '#', 0x1F);
        }
        write_cell(vga, row * 80 + 40, '#', 0x1F);
    }
    // 4:3 of 720x400 is 533x400: cells are 6 or 7 pixels wide, 16 high.
    const PixelRect area = painter.area();
    const std::vector<PixelRect> rects = painter.paint(vga, window.data(), 720);
    // Stops here on any other count, since both elements are indexed below.
    ASSERT_EQ(rects.size(), 2u);
    // Three rows of 16 pixels lie above row 3, so both rectangles start 48 below the area's top
    // and are 48 high.
    EXPECT_EQ(rects[0].y, area.y + 3 * 16);
    EXPECT_EQ(rects[0].height, 3 * 16);
    EXPECT_EQ(rects[1].y, area.y + 3 * 16);
    EXPECT_EQ(rects[1].height, 3 * 16);
    EXPECT_LT(rects[0].x + rects[0].width, rects[1].x);
}

}  // namespace
}  // namespace fmdeck
