#include "platform/host/sixel_image.h"

#include <gtest/gtest.h>

#include <vector>

namespace fmdeck {
namespace {

TEST(SixelImage, BandsOfSixRowsPerColourInRuns) {
    // 5 x 7: red with a white column at x = 1, and a last row of blue.
    std::vector<uint32_t> pixels(5 * 7, 0xFF0000);
    for (int y = 0; y < 7; ++y) {
        pixels[y * 5 + 1] = 0xFFFFFF;
    }
    for (int x = 0; x < 5; ++x) {
        pixels[6 * 5 + x] = 0x0000FF;
    }
    std::string out;
    SixelEncoder encoder;
    encoder.append(out, pixels.data(), 5, 5, 7);
    // Rows 0-5: red all but x = 1 (~ is all six), white at x = 1; row 6 (bit
    // 0 of the second band): blue.
    EXPECT_EQ(out,
              "\x1bP9;1q\"1;1;5;7#0;2;100;0;0#1;2;100;100;100#2;2;0;0;100"
              "#0~?~~~$#1?~-#2!5@\x1b\\");
}

TEST(SixelImage, APictureOfMoreThan256ColoursIsRefused) {
    std::vector<uint32_t> pixels(300);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint32_t>(i * 0x010101);
    }
    std::string out = "kept";
    SixelEncoder encoder;
    encoder.append(out, pixels.data(), 300, 300, 1);
    EXPECT_EQ(out, "kept");
    encoder.append(out, pixels.data(), 256, 256, 1);  // 256 fit
    EXPECT_NE(out, "kept");
}

}  // namespace
}  // namespace fmdeck
