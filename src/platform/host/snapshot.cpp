/*
 * Draws the VGA's text screen into an RGB image and writes it as PNG, either into an output the
 * caller commits or into a named file committed here, where an OutputError becomes the returned
 * text.
 */
#include "platform/host/snapshot.h"

#include "platform/pc/text_raster.h"

namespace fmdeck {

RgbImage snapshot_image(const Vga& vga) {
    RgbImage image{frame_width, frame_height, {}};
    raster_text_screen(vga, image.pixels);
    return image;
}

std::string write_snapshot(const Vga& vga, OutputFile& out) {
    return write_png(out, snapshot_image(vga));
}

std::string write_snapshot(const Vga& vga, const std::string& path) {
    return write_png_file(path, snapshot_image(vga));
}

std::string write_png_file(const std::string& path, const RgbImage& image) {
    try {
        OutputFiles outputs;
        OutputFile& out = outputs.open(path);
        if (std::string error = write_png(out, image); !error.empty()) {
            return error;
        }
        // Reached only when the whole PNG was written; an error returned above skips the commit.
        outputs.commit();
    } catch (const OutputError& error) {
        return error.what();
    }
    return {};
}

}  // namespace fmdeck
