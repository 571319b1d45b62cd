// The snapshot: the VGA's picture as the window shows it before scaling
// (720x400 pixels), written to a PNG file. Foreground only.
#pragma once

#include <string>

#include "platform/formats/png_file.h"
#include "platform/pc/vga.h"

namespace fmdeck {

RgbImage snapshot_image(const Vga& vga);
// Returns an empty string on success, else what went wrong.
std::string write_snapshot(const Vga& vga, const std::string& path);

}  // namespace fmdeck
