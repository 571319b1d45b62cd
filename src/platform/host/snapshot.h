// The snapshot: the VGA's picture as the window shows it before scaling
// (720x400 pixels), written as a PNG file through the output layer.
// Foreground only.
#pragma once

#include <string>

#include "platform/host/output_files.h"
#include "platform/host/png_file.h"
#include "platform/pc/vga.h"

namespace fmdeck {

RgbImage snapshot_image(const Vga& vga);
// Each returns an empty string on success, else what went wrong. The first
// writes into an output that its owner commits; the others open the named
// output alone and commit it.
std::string write_snapshot(const Vga& vga, OutputFile& out);
std::string write_snapshot(const Vga& vga, const std::string& path);
std::string write_png_file(const std::string& path, const RgbImage& image);

}  // namespace fmdeck
