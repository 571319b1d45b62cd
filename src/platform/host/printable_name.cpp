/*
 * Escaping and column counting walk a text the same way: first_character decodes what stands at
 * the front, the caller acts on it, and those bytes leave the view until it is empty. A length of
 * 0 marks a byte that starts no character, and each loop then steps one byte on by itself. Both
 * public name functions share one escaping loop and differ only in how a double quote is treated.
 * Fitting drops characters by the same count that text_columns uses, so the two agree.
 */
#include "platform/host/printable_name.h"

#include <cstdint>

#include "platform/formats/utf8.h"

namespace fmdeck {

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";
constexpr std::string_view cut_mark = "...";
constexpr char32_t first_possibly_wide = 0x1100;

// One well-formed UTF-8 character from the front of `bytes`: its code point
// and length, or length 0 where none starts (each such byte is escaped on
// its own).
struct Character {
    char32_t code = 0;
    std::size_t length = 0;
};

Character first_character(std::string_view bytes) {
    const Utf8Decoded decoded = decode_utf8(bytes);
    if (decoded.front != Utf8Front::character) {
        return {};
    }
    return {decoded.character, decoded.length};
}

bool is_control(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

void append_escape(std::string& out, uint8_t byte) {
    out += "\\x";
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 0x0F];
}

std::string escaped(std::string_view name, bool escape_quote) {
    std::string out;
    // Only a first guess: an escaped control byte grows from one char to four, and the string then
    // grows as needed.
    out.reserve(name.size());
    while (!name.empty()) {
        const Character c = first_character(name);
        if (c.length == 0) {
            append_escape(out, static_cast<uint8_t>(name[0]));
            name.remove_prefix(1);
            continue;
        }
        // Both characters are ASCII, so the cast loses nothing. Without escape_quote a double
        // quote falls through to the plain copy below.
        if (c.code == '\\' || (escape_quote && c.code == '"')) {
            out += '\\';
            out += static_cast<char>(c.code);
        } else if (is_control(c.code)) {
            // A C1 control is two bytes in UTF-8: the escape shows the code.
            append_escape(out, static_cast<uint8_t>(c.code));
        } else {
            out.append(name.substr(0, c.length));
        }
        name.remove_prefix(c.length);
    }
    return out;
}

std::size_t columns_of(const Character& c) {
    return c.code >= first_possibly_wide ? 2 : 1;
}

}  // namespace

std::string printable_name(std::string_view name) {
    return escaped(name, false);
}

std::string quoted_name(std::string_view name) {
    return "\"" + escaped(name, true) + "\"";
}

std::size_t text_columns(std::string_view text) {
    std::size_t columns = 0;
    while (!text.empty()) {
        const Character c = first_character(text);
        columns += c.length == 0 ? 1 : columns_of(c);
        text.remove_prefix(c.length == 0 ? 1 : c.length);
    }
    return columns;
}

std::string fit_to_columns(std::string_view text, std::size_t columns) {
    if (text_columns(text) <= columns) {
        return std::string(text);
    }
    // No room for text beside the mark, so the mark itself is cut: 2 columns give "..", 0 give an
    // empty string.
    if (columns <= cut_mark.size()) {
        return std::string(cut_mark.substr(0, columns));
    }
    // Whole characters from the front are dropped until the rest fits.
    const std::size_t room = columns - cut_mark.size();
    // Each step subtracts just what text_columns added for that character, so the count cannot
    // wrap below zero. "/music/song.sop" is 15 columns; for 12 the room is 9, and dropping
    // "/music" leaves "/song.sop".
    std::size_t taken = text_columns(text);
    while (!text.empty() && taken > room) {
        const Character c = first_character(text);
        taken -= c.length == 0 ? 1 : columns_of(c);
        text.remove_prefix(c.length == 0 ? 1 : c.length);
    }
    return std::string(cut_mark) + std::string(text);
}

}  // namespace fmdeck
