// The player's own font: 256 glyphs in code order, 16 bytes a glyph, byte r
// the pixel row r from the top with bit 7 the leftmost pixel. Only rows 0-7
// show in the 50-row mode; rows 8-15 are zero except where a shade pattern
// (0xB0-0xB2) or a fourth bar row (0xBC) runs on. Codes 0xC0-0xCF are the
// thick and thin frame pieces, drawn on the outer edges of the cell so that a
// box hugs its rectangle. A constant table.
#pragma once

#include <array>
#include <cstdint>

namespace fmdeck {

extern const std::array<uint8_t, 4096> builtinFont;

}  // namespace fmdeck
