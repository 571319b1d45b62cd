// What the terminal shows for each of the 256 codes of the VGA's font, in
// text mode. A code shows the character it means: the standard Unicode
// character of code page 437 where the font draws that character, however
// it draws it (the player's font redraws the brackets, the accented letters,
// cent and pound, the degree sign, and they still read as themselves). Only
// the pictures of the player's font that mean no character (frame pieces,
// pan half discs, check boxes, meter cells, bar segments, scroll-bar thumb
// lines, faces, pictograms, wedges) get stand-ins chosen by hand, known here
// by their code and their exact shape. A glyph without ink is a space.
//
// Each meaning has three choices, taken in turn until the terminal's
// character set can show one in one column: the character itself; a
// narrow stand-in, where the terminal draws ambiguous characters two
// columns wide; plain ASCII. A choice may be drawn with foreground and
// background swapped (a block growing down from the top is the block
// growing up from the bottom, inverted).
//
// A glyph whose look is its colour (the meter cell, a square block) also
// has a faint stand-in, for where its colour cannot tell it apart from a
// lighter one; and an empty cell may show the shade stand-in in place of a
// background colour.
//
// On the Linux console only what the console's font holds can show: its
// Unicode map, asked of the console, or where the console cannot be asked
// (TERM=linux over a remote link) the characters known to be in the kernel's
// font and in every Latin and Unicode font of Debian's console-setup.
//
// Every byte that reaches a terminal for a cell goes through this table:
// no code is ever sent as the raw byte. Foreground only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/terminal_charset.h"

namespace fmdeck {

using GlyphRows = std::array<uint8_t, 8>;  // row 0 at the top, bit 7 leftmost

struct GlyphChoice {
    char32_t character = 0;  // 0: no such choice
    bool inverted = false;   // foreground and background swapped
    bool operator==(const GlyphChoice&) const = default;
};

struct GlyphMeaning {
    GlyphChoice character;  // what the code means, or its picture's stand-in
    GlyphChoice narrow;     // for terminals that draw the first two columns wide
    GlyphChoice ascii;
};

// The meaning of `code` where the font draws it as `rows`.
GlyphMeaning glyph_meaning(uint8_t code, const GlyphRows& rows);
// Its faint stand-in; no choice at all when it has none.
GlyphMeaning faint_glyph_meaning(uint8_t code, const GlyphRows& rows);

// A cell's stand-in as the terminal receives it.
struct TerminalGlyph {
    std::string bytes = " ";
    bool inverted = false;
    bool ink = false;  // the font's glyph has pixels
};

// The characters a console font holds, sorted; ASCII is always held.
using FontRepertoire = std::vector<char32_t>;
// What the terminal on `fd` can show at most: the console font's map when
// it is a Linux console, else for TERM=linux the set known to be in
// Debian's console fonts; none (no limit) for any other terminal.
std::optional<FontRepertoire> console_font_repertoire(int fd, std::string_view term);

class TerminalGlyphs {
public:
    explicit TerminalGlyphs(CharacterSet charset,
                            std::optional<FontRepertoire> repertoire = std::nullopt);

    // Takes each code's meaning from the glyph the font draws for it; cheap
    // when the font is the one matched last. True when the table changed.
    bool match(const std::array<GlyphRows, 256>& font);
    const TerminalGlyph& operator[](uint8_t code) const { return glyphs_[code]; }
    // The faint stand-in of `code`, which is its own when it has none.
    const TerminalGlyph& faint(uint8_t code) const { return faint_[code]; }
    // What an empty cell shows for a shade of its background.
    const TerminalGlyph& shade() const { return shade_; }

private:
    // The first choice the terminal can show; `fallback` when none.
    TerminalGlyph first_shown(const GlyphMeaning& meaning, const TerminalGlyph& fallback) const;

    CharacterSet charset_;
    std::optional<FontRepertoire> repertoire_;
    std::array<GlyphRows, 256> font_{};
    std::array<TerminalGlyph, 256> glyphs_{};
    std::array<TerminalGlyph, 256> faint_{};
    TerminalGlyph shade_;
    bool matched_ = false;
};

}  // namespace fmdeck
