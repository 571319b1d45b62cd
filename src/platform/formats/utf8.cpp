#include "platform/formats/utf8.h"

#include "platform/pc/rom_font.h"

#include <algorithm>
#include <cstdint>

namespace fmdeck {

namespace {

// Lead bytes and the range that the byte after each may take, so that a
// sequence is refused at its first impossible byte:
//   00-7F        one byte
//   C2-DF        two bytes, then 80-BF      (C0 and C1 would be overlong)
//   E0           three bytes, then A0-BF    (below would be overlong)
//   E1-EC EE-EF  three bytes, then 80-BF
//   ED           three bytes, then 80-9F    (above would be a surrogate)
//   F0           four bytes, then 90-BF     (below would be overlong)
//   F1-F3        four bytes, then 80-BF
//   F4           four bytes, then 80-8F     (above would pass U+10FFFF)
// Every later byte is 80-BF.
struct Lead {
    std::size_t length = 0;  // 0: not a lead byte
    uint8_t value_bits = 0;
    uint8_t second_low = 0x80;
    uint8_t second_high = 0xBF;
};

Lead lead_of(uint8_t byte) {
    if (byte >= 0xC2 && byte <= 0xDF) {
        return {2, 0x1F};
    }
    if (byte == 0xE0) {
        return {3, 0x0F, 0xA0, 0xBF};
    }
    if (byte == 0xED) {
        return {3, 0x0F, 0x80, 0x9F};
    }
    if (byte >= 0xE1 && byte <= 0xEF) {
        return {3, 0x0F};
    }
    if (byte == 0xF0) {
        return {4, 0x07, 0x90, 0xBF};
    }
    if (byte >= 0xF1 && byte <= 0xF3) {
        return {4, 0x07};
    }
    if (byte == 0xF4) {
        return {4, 0x07, 0x80, 0x8F};
    }
    return {};
}

}  // namespace

Utf8Decoded decode_utf8(std::string_view bytes) {
    if (bytes.empty()) {
        return {Utf8Front::cut_short, 0, 0};
    }
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(bytes[i]); };
    if (byte(0) < 0x80) {
        return {Utf8Front::character, byte(0), 1};
    }
    const Lead lead = lead_of(byte(0));
    if (lead.length == 0) {
        return {Utf8Front::ill_formed, 0, 1};
    }
    char32_t character = byte(0) & lead.value_bits;
    for (std::size_t i = 1; i < lead.length; ++i) {
        if (i == bytes.size()) {
            return {Utf8Front::cut_short, 0, i};
        }
        const uint8_t low = i == 1 ? lead.second_low : 0x80;
        const uint8_t high = i == 1 ? lead.second_high : 0xBF;
        if (byte(i) < low || byte(i) > high) {
            return {Utf8Front::ill_formed, 0, i};
        }
        character = character << 6 | (byte(i) & 0x3F);
    }
    return {Utf8Front::character, character, lead.length};
}

std::string utf8_of(char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = 0xFFFD;
    }
    std::string bytes;
    if (c < 0x80) {
        bytes += static_cast<char>(c);
    } else if (c < 0x800) {
        bytes += static_cast<char>(0xC0 | c >> 6);
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        bytes += static_cast<char>(0xE0 | c >> 12);
        bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | c >> 18);
        bytes += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
    return bytes;
}

std::string utf8_of_cp437(std::string_view text) {
    std::string out;
    for (const char byte : text) {
        out += utf8_of(cp437_unicode[static_cast<uint8_t>(byte)]);
    }
    return out;
}

std::u16string utf16_of_utf8(std::string_view text) {
    std::u16string out;
    while (!text.empty()) {
        const Utf8Decoded front = decode_utf8(text);
        const char32_t c = front.front == Utf8Front::character ? front.character : 0xFFFD;
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        text.remove_prefix(std::max<std::size_t>(front.length, 1));
    }
    return out;
}

}  // namespace fmdeck
