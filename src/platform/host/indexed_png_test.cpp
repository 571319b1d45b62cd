#include "platform/host/indexed_png.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/host/terminal_images_test.h"

namespace fmdeck {
namespace {

// Read back by libpng, the pixels are those given, with 4-bit indices for
// up to 16 colours and 8-bit ones past that, at odd widths and from a
// picture with a pitch wider than its rows.
TEST(IndexedPng, ReadsBackAsThePixelsGiven) {
    struct Case {
        int width, height, colours;
        uint8_t depth;
    };
    const Case cases[] = {{1, 1, 1, 4}, {7, 5, 16, 4}, {33, 9, 17, 8}, {64, 64, 256, 8}};
    for (const Case& c : cases) {
        const int pitch = c.width + 3;
        std::vector<uint32_t> pixels(static_cast<size_t>(pitch) * c.height, 0xABCDEF);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                pixels[y * pitch + x] =
                    static_cast<uint32_t>((x * 7 + y * 3) % c.colours) * 0x010101 ^ 0x102030;
            }
        }
        const std::string png = encode_indexed_png(pixels.data(), pitch, c.width, c.height);
        ASSERT_GT(png.size(), 33u) << c.width;
        EXPECT_EQ(static_cast<uint8_t>(png[24]), c.depth) << c.width;  // IHDR's bit depth
        EXPECT_EQ(png[25], 3) << "palette colour";
        const testing::DecodedPng image = testing::decode_png(png);
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                ASSERT_EQ(image.pixels[y * c.width + x], pixels[y * pitch + x])
                    << c.width << "x" << c.height << " at " << x << "," << y;
            }
        }
    }
}

TEST(IndexedPng, MoreThan256ColoursOrNoPixelsGiveNothing) {
    std::vector<uint32_t> pixels(257);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint32_t>(i);
    }
    EXPECT_EQ(encode_indexed_png(pixels.data(), 257, 257, 1), "");
    EXPECT_EQ(encode_indexed_png(pixels.data(), 0, 0, 0), "");
}

}  // namespace
}  // namespace fmdeck
