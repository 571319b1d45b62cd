// PNG files of 0xRRGGBB pixels (libpng): the snapshot of the screen, and its
// reading back for the tests that compare against a golden picture. Writing
// goes to a temporary file beside the target, renamed when complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fmdeck {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row-major
};

// Returns an empty string on success, else what went wrong.
std::string write_png(const std::string& path, const RgbImage& image);
std::string read_png(const std::string& path, RgbImage& image);

}  // namespace fmdeck
