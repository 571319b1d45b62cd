// A picture of few colours as a palette and an index a pixel, the colours
// in the order the rows meet them: what the indexed pictures sent to
// terminals (sixel images, PNG files) are made of. Any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace fmdeck {

inline constexpr int palette_most_colours = 256;

// Fills `palette` with the 0xRRGGBB colours of the `width` x `height`
// pixels at `pixels` (rows `pitch` pixels apart; the top byte is ignored)
// and `indices` with each pixel's place in it, row by row. False when the
// picture has more than palette_most_colours colours; what the two hold
// then is of no use.
bool index_colours(const uint32_t* pixels, int pitch, int width, int height,
                   std::vector<uint32_t>& palette, std::vector<uint8_t>& indices);

}  // namespace fmdeck
