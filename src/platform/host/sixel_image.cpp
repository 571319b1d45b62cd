/*
 * Turns a rectangle of pixels into one sixel string. index_colours reduces the pixels to palette_
 * and indices_; the header and the registers come from palette_, and then the rows go out in bands
 * of six, colour by colour. bands_ and used_ are all clear whenever a new band begins, as writing
 * a colour clears what it had set.
 */
#include "platform/host/sixel_image.h"

#include <algorithm>
#include <cstddef>

#include "platform/formats/colour_palette.h"

namespace fmdeck {

namespace {

constexpr int band_rows = 6;
constexpr char sixel_zero = '?';  // 63: no pixel of the six

// An 8-bit level in the protocol's percent, rounded.
int percent_of(uint32_t level) {
    // The 127 rounds to nearest: level 2 is 0.78 percent, and (200 + 127) / 255 gives 1.
    return static_cast<int>((level * 100 + 127) / 255);
}

// A run of `count` equal sixels.
void append_run(std::string& out, char sixel, int count) {
    // Three sixels are as short as "!3" and the character, so repeating saves only from 4 on.
    if (count >= 4) {
        out += '!';
        out += std::to_string(count);
        out += sixel;
    } else {
        out.append(static_cast<size_t>(count), sixel);
    }
}

}  // namespace

void SixelEncoder::append(std::string& out, const uint32_t* pixels, int pitch, int width,
                          int height) {
    if (width <= 0 || height <= 0) {
        return;
    }
    // Colour registers for the colours of the image, in order of meeting.
    if (!index_colours(pixels, pitch, width, height, palette_, indices_)) {
        // Nothing has been written yet, so a refused image leaves `out` as it was.
        return;
    }

    out += "\x1bP9;1q\"1;1;";
    out += std::to_string(width) + ';' + std::to_string(height);
    for (size_t i = 0; i < palette_.size(); ++i) {
        const uint32_t colour = palette_[i];
        out += '#' + std::to_string(i) + ";2;" + std::to_string(percent_of(colour >> 16 & 0xFF)) +
               ';' + std::to_string(percent_of(colour >> 8 & 0xFF)) + ';' +
               std::to_string(percent_of(colour & 0xFF));
    }

    const size_t colours = palette_.size();
    bands_.assign(colours * width, 0);
    used_.assign(colours, false);
    for (int top = 0; top < height; top += band_rows) {
        const int rows = std::min(band_rows, height - top);
        for (int r = 0; r < rows; ++r) {
            const uint8_t* row = &indices_[static_cast<size_t>(top + r) * width];
            for (int x = 0; x < width; ++x) {
                // Row r of the band is bit r: a column with all six rows in this colour reaches
                // 63, sent as '?' + 63 = '~'.
                bands_[row[x] * static_cast<size_t>(width) + x] |= static_cast<uint8_t>(1 << r);
                used_[row[x]] = true;
            }
        }
        bool first = true;
        for (size_t colour = 0; colour < colours; ++colour) {
            if (!used_[colour]) {
                continue;
            }
            if (!first) {
                out += '$';
            }
            first = false;
            out += '#' + std::to_string(colour);
            uint8_t* band = &bands_[colour * width];
            // The colour's sixels up to its last one, in runs.
            int end = width;
            // Columns after the last set one need no characters, as they would draw nothing.
            while (end > 0 && band[end - 1] == 0) {
                --end;
            }
            int x = 0;
            while (x < end) {
                int run = 1;
                while (x + run < end && band[x + run] == band[x]) {
                    ++run;
                }
                append_run(out, static_cast<char>(sixel_zero + band[x]), run);
                x += run;
            }
            std::fill_n(band, width, 0);
            used_[colour] = false;
        }
        // No '-' follows the last band: 7 rows make two bands and one '-'.
        if (top + band_rows < height) {
            out += '-';
        }
    }
    out += "\x1b\\";
}

}  // namespace fmdeck
