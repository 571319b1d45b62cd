// PNG files of 0xRRGGBB pixels (libpng): the snapshot of the screen, and its
// reading back for the tests that compare against a golden picture. Writing
// goes into a ByteOutput, which the host's output layer puts in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/formats/byte_output.h"

namespace fmdeck {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row-major
};

// Each returns an empty string on success, else what went wrong.
std::string write_png(ByteOutput& out, const RgbImage& image);
std::string read_png(const std::string& path, RgbImage& image);

}  // namespace fmdeck
