/*
 * Passes each picture request on to the host's snapshot and PNG functions, so that drawing tests
 * need not call those themselves.
 */
#include "testing/golden_picture.h"

#include "platform/host/snapshot.h"

namespace fmdeck {

RgbImage vga_picture(const Vga& vga) {
    return snapshot_image(vga);
}

std::string read_golden_picture(const std::string& path, RgbImage& image) {
    return read_png(path, image);
}

std::string write_picture(const std::string& path, const RgbImage& image) {
    return write_png_file(path, image);
}

}  // namespace fmdeck
