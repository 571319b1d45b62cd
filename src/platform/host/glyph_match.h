// The terminal's stand-in for each of the 256 glyphs in the VGA's font: the
// Unicode character whose shape is closest to the glyph's 8x8 pixels, drawn
// as it is or (a block element only) with foreground and background swapped.
// Candidates are the code page 437 characters with their ROM shapes and the
// Unicode block elements; closeness counts the differing pixels and the
// difference of ink in each 2x2 block, ties going to the earlier candidate,
// so that a standard glyph maps to its own character.
//
// Every byte that reaches a terminal goes through this 256-entry table:
// no code is ever sent as the raw byte. Foreground only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace fmdeck {

using GlyphRows = std::array<uint8_t, 8>;  // row 0 at the top, bit 7 leftmost

struct GlyphStandIn {
    char32_t character = U' ';
    bool inverted = false;  // draw with foreground and background swapped
    int distance = 0;       // 0 for the very shape
};

GlyphStandIn closest_character(const GlyphRows& glyph);

class GlyphTable {
public:
    GlyphTable();

    // Matches every glyph of a font given as 256 x 8 rows; cheap when the
    // font is the one matched last. True when the table changed.
    bool match(const std::array<GlyphRows, 256>& font);
    const GlyphStandIn& operator[](uint8_t code) const { return stand_ins_[code]; }
    // UTF-8 of the stand-in of `code`.
    const std::string& utf8(uint8_t code) const { return utf8_[code]; }

private:
    std::array<GlyphRows, 256> font_{};
    std::array<GlyphStandIn, 256> stand_ins_{};
    std::array<std::string, 256> utf8_{};
    bool matched_ = false;
};

}  // namespace fmdeck
