// A PNG image in memory, of a picture with few colours: the colours become
// a palette and each pixel its index (4 bits for up to 16 colours, else 8),
// each row filtered against the row above and the whole compressed for
// runs, so that the flat colours of a text screen cost little to send;
// written by libpng.
// Used for the kitty graphics protocol's pictures. Any thread.
#pragma once

#include <cstdint>
#include <string>

namespace fmdeck {

// The PNG file's bytes for `width` x `height` 0xRRGGBB pixels at `pixels`,
// rows `pitch` pixels apart; empty when the picture has more than 256
// colours or no pixels.
std::string encode_indexed_png(const uint32_t* pixels, int pitch, int width, int height);

}  // namespace fmdeck
