#include "platform/host/indexed_png.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "platform/formats/colour_palette.h"

namespace fmdeck {

namespace {

constexpr std::array<uint8_t, 8> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t colour_type_palette = 3;
constexpr uint8_t filter_up = 2;

void append_u32(std::string& out, uint32_t value) {
    out += static_cast<char>(value >> 24);
    out += static_cast<char>(value >> 16 & 0xFF);
    out += static_cast<char>(value >> 8 & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

// A chunk: its length, type, data and the CRC of type and data.
void append_chunk(std::string& out, const char type[4], const std::string& data) {
    append_u32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.append(type, 4);
    out += data;
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + start),
                           static_cast<uInt>(out.size() - start));
    append_u32(out, static_cast<uint32_t>(crc));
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

    // Each row packed, then filtered as its difference from the row above:
    // rows that repeat (most of a text screen's) become zeros.
    std::vector<uint8_t> filtered((row_bytes + 1) * height);
    std::vector<uint8_t> previous(row_bytes, 0), packed(row_bytes);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = &indices[static_cast<size_t>(y) * width];
        if (depth == 4) {
            std::fill(packed.begin(), packed.end(), 0);
            for (int x = 0; x < width; ++x) {
                packed[x / 2] |= static_cast<uint8_t>(row[x] << (x % 2 == 0 ? 4 : 0));
            }
        } else {
            std::copy(row, row + width, packed.begin());
        }
        uint8_t* out = &filtered[(row_bytes + 1) * y];
        out[0] = filter_up;
        for (size_t i = 0; i < row_bytes; ++i) {
            out[i + 1] = static_cast<uint8_t>(packed[i] - previous[i]);
        }
        previous.swap(packed);
    }

    std::string compressed(compressBound(static_cast<uLong>(filtered.size())), '\0');
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) {
        return "";
    }
    stream.next_in = filtered.data();
    stream.avail_in = static_cast<uInt>(filtered.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    const int result = deflate(&stream, Z_FINISH);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        return "";
    }

    std::string png(signature.begin(), signature.end());
    std::string header;
    append_u32(header, static_cast<uint32_t>(width));
    append_u32(header, static_cast<uint32_t>(height));
    header += static_cast<char>(depth);
    header += static_cast<char>(colour_type_palette);
    header.append(3, '\0');  // deflate, adaptive filtering, no interlace
    append_chunk(png, "IHDR", header);
    std::string colours;
    for (const uint32_t colour : palette) {
        colours += static_cast<char>(colour >> 16 & 0xFF);
        colours += static_cast<char>(colour >> 8 & 0xFF);
        colours += static_cast<char>(colour & 0xFF);
    }
    append_chunk(png, "PLTE", colours);
    append_chunk(png, "IDAT", compressed);
    append_chunk(png, "IEND", "");
    return png;
}

}  // namespace fmdeck
