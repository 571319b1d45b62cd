#include "ui/name_glyphs.h"

#include <array>

#include "platform/pc/rom_font.h"

namespace fmdeck {

namespace {

// The codes past ASCII that the player's font draws as code page 437 does:
// the accented letters (0x80-0x9A), then cent and pound (0x9B, 0x9C). The
// codes after them are the font's own pictures.
constexpr int firstLetterCode = 0x80;
constexpr int lastLetterCode = 0x9C;

// One UTF-8 character from the front of `bytes`: its code point and length,
// or length 0 when the bytes there are no well-formed character (a stray
// continuation byte, a cut-off sequence, an overlong form, a surrogate, or a
// value past U+10FFFF).
struct Decoded {
    char32_t character = 0;
    std::size_t length = 0;
};

Decoded decodeUtf8(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(bytes[i]); };
    const uint8_t lead = byte(0);
    std::size_t length = 0;
    char32_t character = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        return {lead, 1};
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        character = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        character = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        character = lead & 0x07;
        smallest = 0x10000;
    } else {
        return {};
    }
    if (bytes.size() < length) {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return {};
        }
        character = character << 6 | (byte(i) & 0x3F);
    }
    if (character < smallest || character > 0x10FFFF ||
        (character >= 0xD800 && character <= 0xDFFF)) {
        return {};
    }
    return {character, length};
}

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
        const Decoded decoded = decodeUtf8(name);
        glyphs.push_back(
            static_cast<char>(decoded.length == 0 ? nameStandIn : glyphOf(decoded.character)));
        name.remove_prefix(decoded.length == 0 ? 1 : decoded.length);
    }
    glyphs.resize(cells, ' ');
    return glyphs;
}

}  // namespace fmdeck
