#include "platform/host/snapshot.h"

#include "platform/pc/text_raster.h"

namespace fmdeck {

RgbImage snapshot_image(const Vga& vga) {
    RgbImage image{frame_width, frame_height, {}};
    raster_text_screen(vga, image.pixels);
    return image;
}

std::string write_snapshot(const Vga& vga, const std::string& path) {
    return write_png(path, snapshot_image(vga));
}

}  // namespace fmdeck
