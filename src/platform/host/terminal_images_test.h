// For tests: what a terminal would show of the pictures it is sent. The
// decoders here read sixel images and kitty's PNG images (through libpng)
// the way a terminal does, and paint them onto a canvas of the terminal's
// pixels at the cursor's cell, so that a test can compare the canvas with
// the picture that was meant.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fmdeck::testing {

// A grid of the terminal's pixels, stored row after row from the top left. The cell size is kept
// beside the pixel size so that a cursor cell can be turned into a pixel position: with cells of 8
// by 16, column 2 of row 1 starts at pixel (16, 16).
struct Canvas {
    int width = 0;
    int height = 0;
    int cell_width = 0;
    int cell_height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB
    // There is no bounds check here, so a caller must first compare x and y with the width and
    // height, as the painting loops below do for the right and lower edges.
    uint32_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline Canvas make_canvas(int columns, int rows, int cell_width, int cell_height) {
    Canvas canvas{columns * cell_width, rows * cell_height, cell_width, cell_height, {}};
    // Unpainted pixels stay apart from those a sixel image paints white: 100 percent becomes 255
    // and 99 percent becomes 252, so no percent level gives the 254 used here.
    canvas.pixels.assign(static_cast<size_t>(canvas.width) * canvas.height, 0xFEFEFE);
    return canvas;
}

// Moves i past the digits it reads and leaves it on the first other character, so callers step
// over separators themselves. Without a digit the result is 0 and i stays put.
inline int number_at(std::string_view text, size_t& i) {
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i++] - '0');
    }
    return value;
}

// A sixel image's pixels painted from (x, y); levels in percent come back
// as the terminal computes them.
inline void paint_sixel(Canvas& canvas, std::string_view data, int x0, int y0) {
    // Registers last for one image only. One that is selected without having been defined reads as
    // 0, black, through the map's operator[].
    std::map<int, uint32_t> registers;
    uint32_t colour = 0;
    int x = 0, y = 0;
    size_t i = 0;
    while (i < data.size()) {
        const char c = data[i];
        if (c == '"') {  // raster attributes
            ++i;
            // The numbers are read only to get past them. The painted area follows from the sixel
            // bytes themselves, not from the size announced here.
            for (int n = 0; n < 4 && i < data.size(); ++n) {
                number_at(data, i);
                if (i < data.size() && data[i] == ';') {
                    ++i;
                }
            }
        } else if (c == '#') {
            ++i;
            const int index = number_at(data, i);
            // "#3" alone selects register 3, while "#3;2;100;0;0" first defines it as pure red.
            // Both forms end by making the register the current colour.
            if (i < data.size() && data[i] == ';') {
                ++i;
                const int system = number_at(data, i);
                int levels[3] = {};
                for (int& level : levels) {
                    ++i;  // ';'
                    // Percent becomes 0-255 rounded to the nearest: 50 gives (12750 + 50) / 100 =
                    // 128, and 100 gives 255.
                    level = (number_at(data, i) * 255 + 50) / 100;
                }
                EXPECT_EQ(system, 2) << "RGB colours";
                registers[index] =
                    static_cast<uint32_t>(levels[0] << 16 | levels[1] << 8 | levels[2]);
            }
            colour = registers[index];
        } else if (c == '$') {
            // Back to the left edge of the same band, so that another colour can be laid over it.
            // Pixels whose bits are clear keep what earlier passes painted.
            x = 0;
            ++i;
        } else if (c == '-') {
            x = 0;
            // A band is six pixels high, one for each bit of a sixel byte.
            y += 6;
            ++i;
        } else if (c == '!' || (c >= '?' && c <= '~')) {
            // "!12~" repeats the byte after the number 12 times; a byte without the prefix is a
            // run of one.
            int count = 1;
            if (c == '!') {
                ++i;
                count = number_at(data, i);
            }
            // Data bytes start at '?', so '?' is 0 and paints nothing but still moves x on, and
            // '~' is 63 and paints all six pixels.
            const int bits = data[i++] - '?';
            for (int n = 0; n < count; ++n, ++x) {
                for (int bit = 0; bit < 6; ++bit) {
                    const int px = x0 + x, py = y0 + y + bit;
                    // The lowest bit is the top pixel. Whatever lies beyond the right or lower
                    // edge is clipped.
                    if ((bits & 1 << bit) != 0 && px < canvas.width && py < canvas.height) {
                        canvas.at(px, py) = colour;
                    }
                }
            }
        } else {
            ADD_FAILURE() << "unexpected sixel byte " << int{c};
            return;
        }
    }
}

// Collects six bits per character and gives out a byte as soon as eight are there. "TWE=" gives
// 'M' after W with four bits left over, then 'a' after E; the last two bits are dropped. Older
// bits shifted out of the unsigned group have already been used.
inline std::string from_base64(std::string_view text) {
    std::string bytes;
    uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        if (value < 0) {
            continue;  // '=' padding
        }
        group = group << 6 | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>(group >> bits & 0xFF);
        }
    }
    return bytes;
}

// Both sizes stay 0 when decoding fails, so a caller that loops over them paints nothing.
struct DecodedPng {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// A PNG file's pixels, read by libpng from memory.
inline DecodedPng decode_png(const std::string& file) {
    DecodedPng image;
    png_image reader{};
    // libpng refuses to read unless the version is set beforehand.
    reader.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&reader, file.data(), file.size()) == 0) {
        ADD_FAILURE() << "not a PNG file: " << reader.message;
        return image;
    }
    // Set after the header is read, since that step fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it. libpng then converts to three bytes per pixel.
    reader.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(reader));
    if (png_image_finish_read(&reader, nullptr, rgb.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << "a broken PNG file: " << reader.message;
        return image;
    }
    image.width = static_cast<int>(reader.width);
    image.height = static_cast<int>(reader.height);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        image.pixels.push_back(static_cast<uint32_t>(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]));
    }
    return image;
}

// What a terminal does with the bytes it is sent: cursor moves, screen
// clears, sixel images and kitty's commands; other sequences are ignored.
// For kitty it keeps which images are shown and on which cells.
struct TerminalScreen {
    explicit TerminalScreen(Canvas c) : canvas(std::move(c)) {}

    Canvas canvas;
    int column = 0;
    int row = 0;
    // A cell is numbered row * columns of the canvas + column.
    std::map<uint32_t, std::set<int>> kitty_images;  // id: the cells it covers
    std::string kitty_data;                          // chunks of the image on its way
    std::string kitty_keys;
    int deleted_while_shown = 0;        // images deleted that a cell still showed on top
    std::map<int, uint32_t> top_image;  // cell: the id drawn there last

    // Each escape sequence must arrive whole in one call. What carries over between calls is the
    // canvas, the cursor's cell and the kitty state, so an image may come in chunks over several
    // calls.
    void feed(std::string_view bytes) {
        size_t i = 0;
        while (i < bytes.size()) {
            if (bytes[i] != '\x1b') {
                ++i;
                continue;
            }
            if (bytes.substr(i, 2) == "\x1b[") {
                size_t end = i + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) {
                    ++end;
                }
                const std::string_view parameters = bytes.substr(i + 2, end - i - 2);
                if (bytes[end] == 'H') {
                    size_t at = 0;
                    // The terminal counts from 1 and this struct from 0: "\x1b[3;5H" sets row 2
                    // and column 4.
                    row = number_at(parameters, at) - 1;
                    ++at;
                    column = number_at(parameters, at) - 1;
                }
                i = end + 1;
            } else if (bytes.substr(i, 2) == "\x1bP") {
                const size_t end = bytes.find("\x1b\\", i);
                const size_t q = bytes.find('q', i);
                // The 'q' ends the sequence's own parameters; the image data runs from there to
                // the closing ESC \.
                paint_sixel(canvas, bytes.substr(q + 1, end - q - 1), column * canvas.cell_width,
                            row * canvas.cell_height);
                i = end + 2;
            } else if (bytes.substr(i, 3) == "\x1b_G") {
                const size_t end = bytes.find("\x1b\\", i);
                kitty_command(bytes.substr(i + 3, end - i - 3));
                i = end + 2;
            } else {
                ++i;
            }
        }
    }

    void kitty_command(std::string_view command) {
        const size_t semicolon = command.find(';');
        const std::string_view keys = command.substr(0, semicolon);
        const std::string_view payload =
            semicolon == std::string_view::npos ? "" : command.substr(semicolon + 1);
        std::map<std::string, std::string> key;
        size_t at = 0;
        while (at < keys.size()) {
            // The last pair has no comma after it, so the end of the keys stands in for one.
            const size_t comma = std::min(keys.find(',', at), keys.size());
            const std::string_view pair = keys.substr(at, comma - at);
            const size_t equals = pair.find('=');
            key[std::string(pair.substr(0, equals))] = std::string(pair.substr(equals + 1));
            at = comma + 1;
        }
        // count comes before key["a"] because operator[] would insert an empty "a", and the test
        // further down would then take a continuing chunk for the start of an image.
        if (key.count("a") != 0 && key["a"] == "d") {
            if (key["d"] == "A") {
                kitty_images.clear();
                top_image.clear();
            } else {
                const auto id = static_cast<uint32_t>(std::stoul(key["i"]));
                // Counts the cells where the deleted image was the last one drawn. If image 2 was
                // drawn over image 1, deleting 1 adds nothing for those cells, while deleting 2
                // adds one for each.
                for (const int cell : kitty_images[id]) {
                    deleted_while_shown += top_image[cell] == id ? 1 : 0;
                }
                kitty_images.erase(id);
            }
            return;
        }
        // Only an image's first chunk names an action. Its keys are kept because the id is needed
        // once the last chunk is in, and later chunks need not repeat it.
        if (key.count("a") != 0) {
            EXPECT_EQ(key["a"], "T");
            EXPECT_EQ(key["f"], "100");
            EXPECT_EQ(key["q"], "2") << "the terminal must not answer";
            EXPECT_EQ(key["C"], "1") << "the cursor must stay";
            kitty_keys = std::string(keys);
            kitty_data.clear();
        }
        kitty_data += payload;
        // A missing "m" reads as an empty string and so counts as the last chunk, which also
        // covers an image sent in one piece.
        if (key["m"] == "1") {
            return;
        }
        size_t id_at = kitty_keys.find("i=") + 2;
        const auto id = static_cast<uint32_t>(number_at(kitty_keys, id_at));
        const DecodedPng png = decode_png(from_base64(kitty_data));
        const int x0 = column * canvas.cell_width, y0 = row * canvas.cell_height;
        for (int y = 0; y < png.height; ++y) {
            for (int x = 0; x < png.width; ++x) {
                if (x0 + x < canvas.width && y0 + y < canvas.height) {
                    canvas.at(x0 + x, y0 + y) = png.pixels[static_cast<size_t>(y) * png.width + x];
                }
            }
        }
        // Rounded up, since a partly covered cell counts as covered: 17 pixels over cells 8 wide
        // give (17 + 7) / 8 = 3 columns. A failed decode gives 0 and records no cells.
        const int columns = (png.width + canvas.cell_width - 1) / canvas.cell_width;
        const int rows = (png.height + canvas.cell_height - 1) / canvas.cell_height;
        const int canvas_columns = canvas.width / canvas.cell_width;
        for (int r = row; r < row + rows; ++r) {
            for (int c = column; c < column + columns; ++c) {
                kitty_images[id].insert(r * canvas_columns + c);
                top_image[r * canvas_columns + c] = id;
            }
        }
    }
};

}  // namespace fmdeck::testing
