/*
 * Converts between pictures held as one 0xRRGGBB number per pixel and PNG files of three bytes per
 * pixel. Writing feeds libpng row by row and passes its bytes to a ByteOutput through a callback;
 * reading uses libpng's simplified interface on a path. Both return an empty string on success and
 * a message otherwise.
 */
#include "platform/host/png_file.h"

#include <png.h>

#include <exception>

namespace fmdeck {

namespace {

// libpng's write callback: the bytes go to the output; an error is kept for
// after libpng returns (its own error path is a long jump, which must not
// cross C++ frames).
struct PngSink {
    ByteOutput& out;
    std::string error;
};

void write_bytes(png_structp png, png_bytep data, png_size_t size) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    // libpng does not know of the failure and goes on handing over data; writing it would leave a
    // gap in the output.
    if (!sink->error.empty()) {
        return;
    }
    try {
        sink->out.write(data, size);
    } catch (const std::exception& e) {
        sink->error = e.what();
    }
}

// Given a null flush function, libpng may use its default, which takes the sink for a FILE.
void flush_nothing(png_structp) {}

}  // namespace

std::string write_png(ByteOutput& out, const RgbImage& image) {
    // The size check keeps the pixel index below in bounds.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height) {
        return "no picture to write";
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return "out of memory for a picture";
    }
    // Made before setjmp, so that a jump back skips no destructor.
    PngSink sink{out, {}};
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return sink.error.empty() ? "cannot make the picture" : sink.error;
    }
    png_set_write_fn(png, &sink, write_bytes, flush_nothing);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // 0x112233 becomes the bytes 0x11, 0x22, 0x33.
            const uint32_t pixel = image.pixels[static_cast<size_t>(y) * image.width + x];
            row[3 * x] = pixel >> 16 & 0xFF;
            row[3 * x + 1] = pixel >> 8 & 0xFF;
            row[3 * x + 2] = pixel & 0xFF;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Holds any write failure that libpng never noticed.
    return sink.error;
}

std::string read_png(const std::string& path, RgbImage& image) {
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&reader, path.c_str()) == 0) {
        return "cannot read " + path + ": " + reader.message;
    }
    // Set before PNG_IMAGE_SIZE, which depends on it; libpng converts other pixel formats to this
    // one.
    reader.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(reader));
    if (png_image_finish_read(&reader, nullptr, bytes.data(), 0, nullptr) == 0) {
        std::string message = reader.message;
        png_image_free(&reader);
        return "cannot read " + path + ": " + message;
    }
    // The caller's image is changed only once the whole file has been read.
    image.width = static_cast<int>(reader.width);
    image.height = static_cast<int>(reader.height);
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] =
            static_cast<uint32_t>(bytes[3 * i]) << 16 | bytes[3 * i + 1] << 8 | bytes[3 * i + 2];
    }
    return {};
}

}  // namespace fmdeck
