/*
 * Builds terminal commands as text at the end of the caller's string; sending them is left to the
 * caller. A picture is turned into base64 whole and then cut into chunks, of which only the first
 * carries the id and the display keys.
 */
#include "platform/host/kitty_image.h"

namespace fmdeck {

namespace {

constexpr char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string base64_of(std::string_view bytes) {
    std::string text;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Going through unsigned char keeps a byte of 0x80 or more from spreading its sign over
        // the other bytes' bits. "Man" is 0x4D616E, which splits into 19, 22, 5, 46: "TWFu".
        const uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                               static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1]))
                                   << 8 |
                               static_cast<unsigned char>(bytes[i + 2]);
        text += base64_digits[group >> 18];
        text += base64_digits[group >> 12 & 63];
        text += base64_digits[group >> 6 & 63];
        text += base64_digits[group & 63];
    }
    if (i < bytes.size()) {
        // One byte left over gives two digits and "==" ("M" becomes "TQ=="), two give three digits
        // and "=".
        const bool two = i + 2 == bytes.size();
        const uint32_t group =
            static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
            (two ? static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 : 0);
        text += base64_digits[group >> 18];
        text += base64_digits[group >> 12 & 63];
        text += two ? base64_digits[group >> 6 & 63] : '=';
        text += '=';
    }
    return text;
}

void append_kitty_image(std::string& out, uint32_t id, std::string_view png) {
    const std::string text = base64_of(png);
    size_t at = 0;
    bool first = true;
    // Runs once even for empty data, so a closing m=0 is still sent.
    do {
        // 4096 is a multiple of 4, so a cut never splits a base64 group: 3073 bytes make 4100
        // characters, sent as 4096 and 4.
        const std::string_view chunk = std::string_view(text).substr(at, kitty_chunk_characters);
        at += chunk.size();
        const bool last = at >= text.size();
        out += "\x1b_G";
        if (first) {
            out += "a=T,f=100,i=" + std::to_string(id) + ",q=2,C=1,";
        } else {
            out += "q=2,";
        }
        out += last ? "m=0;" : "m=1;";
        out += chunk;
        out += "\x1b\\";
        first = false;
    } while (at < text.size());
}

void append_kitty_delete(std::string& out, uint32_t id) {
    out += "\x1b_Ga=d,d=I,i=" + std::to_string(id) + ",q=2\x1b\\";
}

void append_kitty_delete_all(std::string& out) {
    out += "\x1b_Ga=d,d=A,q=2\x1b\\";
}

}  // namespace fmdeck
