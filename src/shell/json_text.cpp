/*
 * Consumes the input from its front and appends to a quoted string: ASCII goes byte by byte, the
 * rest through decode_utf8, by whole characters or by single bytes where decoding fails.
 */
#include "shell/json_text.h"

#include <cstdio>

#include "platform/formats/utf8.h"

namespace fmdeck {
namespace {

void escape(std::string& out, unsigned unit) {
    // Room for the backslash, the u, four digits and the terminating null; a unit must not pass
    // 0xFFFF.
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04X", unit);
    out += text;
}

}  // namespace

std::string jsonString(std::string_view bytes) {
    std::string out = "\"";
    while (!bytes.empty()) {
        const auto byte = static_cast<unsigned char>(bytes.front());
        if (byte < 0x80) {
            if (byte == '"' || byte == '\\') {
                out += '\\';
                out += static_cast<char>(byte);
            } else if (byte < 0x20 || byte == 0x7F) {
                escape(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
            bytes.remove_prefix(1);
            continue;
        }
        const Utf8Decoded decoded = decode_utf8(bytes);
        if (decoded.front != Utf8Front::character) {
            // The byte is 0x80 or more here, so the unit falls in DC80-DCFF, which no well-formed
            // UTF-8 character yields.
            escape(out, 0xDC00 + byte);  // one byte that is no UTF-8
            bytes.remove_prefix(1);
            continue;
        }
        const char32_t c = decoded.character;
        if (c > 0xFFFF) {
            // U+1F3B5 less 0x10000 is 0xF3B5: its upper bits, 0x3C, give D83C and its low ten,
            // 0x3B5, give DFB5.
            escape(out, 0xD800 + ((c - 0x10000) >> 10));
            escape(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            escape(out, c);
        }
        bytes.remove_prefix(decoded.length);
    }
    return out + "\"";
}

}  // namespace fmdeck
