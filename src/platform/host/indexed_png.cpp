#include "platform/host/indexed_png.h"

#include <png.h>
#include <zlib.h>

#include <vector>

#include "platform/formats/colour_palette.h"

namespace fmdeck {

namespace {

// libpng's write callback: the bytes go to the end of the string.
void append_bytes(png_structp png, png_bytep data, png_size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), size);
}

void flush_nothing(png_structp) {}

// The rows packed into PNG's bytes: two 4-bit indices a byte, or one a byte.
std::vector<uint8_t> packed_rows(const std::vector<uint8_t>& indices, int width, int height,
                                 int depth, size_t row_bytes) {
    std::vector<uint8_t> rows(row_bytes * height, 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = &indices[static_cast<size_t>(y) * width];
        uint8_t* out = &rows[row_bytes * y];
        for (int x = 0; x < width; ++x) {
            if (depth == 4) {
                out[x / 2] |= static_cast<uint8_t>(in[x] << (x % 2 == 0 ? 4 : 0));
            } else {
                out[x] = in[x];
            }
        }
    }
    return rows;
}

// The PNG file of packed rows of `depth`-bit indices into `colours`;
// false when libpng fails. Apart from libpng's own state it holds nothing
// that a long jump out of libpng would skip.
bool write_palette_png(std::string& out, const uint8_t* rows, size_t row_bytes, int width,
                       int height, int depth, const std::vector<png_color>& colours) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, append_bytes, flush_nothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    // Each row as its difference from the row above: the rows that repeat
    // (most of a text screen's) become zeros, which runs compress best.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_compression_strategy(png, Z_RLE);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, const_cast<png_bytep>(rows + row_bytes * y));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string encode_indexed_png(const uint32_t* pixels, int pitch, int width, int height) {
    if (width <= 0 || height <= 0) {
        return "";
    }
    std::vector<uint32_t> palette;
    std::vector<uint8_t> indices;
    if (!index_colours(pixels, pitch, width, height, palette, indices)) {
        return "";
    }
    const int depth = palette.size() <= 16 ? 4 : 8;
    const size_t row_bytes = depth == 4 ? (static_cast<size_t>(width) + 1) / 2 : width;
    const std::vector<uint8_t> rows = packed_rows(indices, width, height, depth, row_bytes);
    std::vector<png_color> colours(palette.size());
    for (size_t i = 0; i < palette.size(); ++i) {
        colours[i] = {static_cast<png_byte>(palette[i] >> 16 & 0xFF),
                      static_cast<png_byte>(palette[i] >> 8 & 0xFF),
                      static_cast<png_byte>(palette[i] & 0xFF)};
    }

    std::string out;
    return write_palette_png(out, rows.data(), row_bytes, width, height, depth, colours) ? out : "";
}

}  // namespace fmdeck
