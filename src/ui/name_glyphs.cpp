#include "ui/name_glyphs.h"

#include <array>

#include "platform/formats/utf8.h"
#include "platform/pc/rom_font.h"

namespace fmdeck {

namespace {

// The codes past ASCII that the player's font draws as code page 437 does:
// the accented letters (0x80-0x9A), then cent and pound (0x9B, 0x9C). The
// codes after them are the font's own pictures.
constexpr int firstLetterCode = 0x80;
constexpr int lastLetterCode = 0x9C;

uint8_t glyphOf(char32_t character) {
    if (character >= 0x20 && character <= 0x7E) {
        return static_cast<uint8_t>(character);
    }
    for (int code = firstLetterCode; code <= lastLetterCode; ++code) {
        if (cp437_unicode[static_cast<uint8_t>(code)] == character) {
            return static_cast<uint8_t>(code);
        }
    }
    return nameStandIn;
}

}  // namespace

std::string nameGlyphs(std::string_view name, std::size_t cells) {
    std::string glyphs;
    if (cells == 0) {
        return glyphs;
    }
    glyphs.reserve(cells);
    while (!name.empty()) {
        if (glyphs.size() == cells) {
            glyphs.back() = static_cast<char>(nameShortenedMark);  // more follows
            return glyphs;
        }
        // A byte that starts no well-formed character (a stray continuation
        // byte, a cut-off sequence, an overlong form, a surrogate, a value
        // past U+10FFFF) is one stand-in of its own.
        const Utf8Decoded decoded = decode_utf8(name);
        const bool whole = decoded.front == Utf8Front::character;
        glyphs.push_back(static_cast<char>(whole ? glyphOf(decoded.character) : nameStandIn));
        name.remove_prefix(whole ? decoded.length : 1);
    }
    glyphs.resize(cells, ' ');
    return glyphs;
}

}  // namespace fmdeck
