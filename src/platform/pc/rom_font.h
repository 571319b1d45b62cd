// The character set of the VGA BIOS: the code page 437 glyphs, 8 pixel rows
// each, that "load 8x8 ROM font" copies into the font plane (and that the
// mode set copies line-doubled for its 16-row cells), and the Unicode
// character each code stands for, which the terminal renderer compares glyphs
// against. Constant tables, read from any thread.
#pragma once

#include <array>
#include <cstdint>

namespace fmdeck {

inline constexpr int rom_font_height = 8;  // pixel rows per glyph

// 256 glyphs in code order; byte r of a glyph is pixel row r, bit 7 leftmost.
extern const std::array<uint8_t, 256 * rom_font_height> rom_font_8x8;

// What each code shows, as a Unicode code point: the standard code page 437
// table, with 0x00 a space and 0xFF the no-break space.
extern const std::array<char32_t, 256> cp437_unicode;

}  // namespace fmdeck
