// Host names on the text screen. A name on the host is a run of bytes,
// mostly UTF-8; the screen shows glyph codes of the player's font. Each
// character becomes one cell: a character that the font shows as itself
// (printable ASCII, and the accented letters, cent and pound of code page
// 437 at 0x80-0x9C) is its code; anything else (a control character, a
// letter the font lacks, a byte that is no UTF-8) is a question mark. So a
// name reaches the screen, and the terminal behind it, only as codes chosen
// here, never as its raw bytes.
//
// Used by the file browser, from the foreground.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fmdeck {

inline constexpr uint8_t nameStandIn = '?';
// Ends a name shortened to its column: the font's double chevron pointing
// right, which no name's character maps to.
inline constexpr uint8_t nameShortenedMark = 0xAF;

// The glyph codes of `name` in exactly `cells` cells: padded with spaces, or,
// when it has more characters, its first cells - 1 and the shortened mark.
std::string nameGlyphs(std::string_view name, std::size_t cells);

}  // namespace fmdeck
