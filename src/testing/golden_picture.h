// Pictures of the VGA checked against golden PNG files kept in the source
// tree, for the tests of what draws, which see no host of their own: the
// VGA's picture as the window shows it before scaling (720x400, 0xRRGGBB),
// a golden file read back, and a picture written where a failed test can
// show it.
#pragma once

#include <string>

#include "platform/host/png_file.h"
#include "platform/pc/vga.h"

namespace fmdeck {

RgbImage vga_picture(const Vga& vga);
// Empty, or what went wrong.
std::string read_golden_picture(const std::string& path, RgbImage& image);
std::string write_picture(const std::string& path, const RgbImage& image);

}  // namespace fmdeck
