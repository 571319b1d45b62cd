/*
 * Walks the picture row by row, giving each colour not met before the next place in the palette
 * and each pixel the place of its colour.
 */
#include "platform/formats/colour_palette.h"

#include <algorithm>
#include <cstddef>

namespace fmdeck {

bool index_colours(const uint32_t* pixels, int pitch, int width, int height,
                   std::vector<uint32_t>& palette, std::vector<uint8_t>& indices) {
    palette.clear();
    indices.resize(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0));
    // Neighbouring pixels are mostly of one colour: the last one's index is
    // kept, and the palette searched only when the colour changes.
    uint32_t last_colour = 0;
    // Stays -1 until the first pixel: a black one equals the starting last_colour, so the colour
    // alone could not show that the palette is still empty.
    int last_index = -1;
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = pixels + static_cast<ptrdiff_t>(y) * pitch;
        uint8_t* out_row = &indices[static_cast<size_t>(y) * width];
        for (int x = 0; x < width; ++x) {
            const uint32_t colour = row[x] & 0xFFFFFF;
            if (last_index < 0 || colour != last_colour) {
                const auto found = std::find(palette.begin(), palette.end(), colour);
                last_index = static_cast<int>(found - palette.begin());
                if (found == palette.end()) {
                    // Checked before the push, so a 257th colour is refused and an index never
                    // passes 255, the most a byte holds.
                    if (palette.size() == palette_most_colours) {
                        return false;
                    }
                    palette.push_back(colour);
                }
                last_colour = colour;
            }
            out_row[x] = static_cast<uint8_t>(last_index);
        }
    }
    return true;
}

}  // namespace fmdeck
