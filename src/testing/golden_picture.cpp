#include "testing/golden_picture.h"

#include "platform/host/png_file.h"
#include "platform/host/snapshot.h"

namespace fmdeck {

std::vector<uint32_t> vga_picture(const Vga& vga) {
    return snapshot_image(vga).pixels;
}

GoldenPicture read_golden_picture(const std::string& path) {
    RgbImage image;
    GoldenPicture golden;
    golden.error = read_png(path, image);
    golden.width = image.width;
    golden.height = image.height;
    golden.pixels = std::move(image.pixels);
    return golden;
}

std::string write_picture(const std::string& path, const std::vector<uint32_t>& pixels, int width,
                          int height) {
    return write_png_file(path, RgbImage{width, height, pixels});
}

}  // namespace fmdeck
