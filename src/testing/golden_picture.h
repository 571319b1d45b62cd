// Pictures of the VGA checked against golden PNG files kept in the source
// tree: the VGA's picture as the window shows it before scaling (720x400,
// 0xRRGGBB), a golden file read back, and a picture written where a failed
// test can show it. For the tests of what draws, which see no host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/vga.h"

namespace fmdeck {

struct GoldenPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row-major
    std::string error;             // empty when read
};

std::vector<uint32_t> vga_picture(const Vga& vga);
GoldenPicture read_golden_picture(const std::string& path);
// Empty, or what went wrong.
std::string write_picture(const std::string& path, const std::vector<uint32_t>& pixels,
                          int width = 720, int height = 400);

}  // namespace fmdeck
