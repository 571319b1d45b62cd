/*
 * Turns bytes of unknown content into text that can be shown, and measures, cuts and wraps that
 * text by terminal columns. One loop, escaped, reads characters in one NameCharset and writes them
 * in another; the name and text functions differ in the sets and the Escapes they hand it. A
 * NameCharset for a set of one byte a character is a table filled through iconv when it is made,
 * so later lookups need no converter. The column functions expect text that has been through that
 * loop and step through it by whole characters.
 */
#include "platform/host/printable_name.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "platform/formats/utf8.h"
#include "platform/host/terminal_charset.h"

namespace fmdeck {

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";
constexpr std::string_view cut_mark = "...";
constexpr char32_t first_possibly_wide = 0x1100;

// Tested on code points, not bytes: in UTF-8 the pair C2 9B decodes to 0x9B and is caught here,
// while a byte 0x9B inside a longer character is not.
bool is_control(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

// One character from the front of `bytes` as `charset` reads it: its code
// point and length, or length 0 where none starts (each such byte is
// escaped on its own).
struct Character {
    char32_t code = 0;
    std::size_t length = 0;
};

// Needs at least one byte in `bytes`. Failure shows in the length, not the code: a NUL byte gives
// code 0 with length 1.
Character first_character(std::string_view bytes, const NameCharset& charset) {
    if (!charset.reads_utf8()) {
        const auto byte = static_cast<uint8_t>(bytes[0]);
        if (byte < 0x80) {
            return {byte, 1};
        }
        // 0 can mark an empty table slot because NUL itself is below 0x80 and has returned above.
        const char32_t code = charset.character_of(byte);
        return code == 0 ? Character{} : Character{code, 1};
    }
    const Utf8Decoded decoded = decode_utf8(bytes);
    if (decoded.front != Utf8Front::character) {
        return {};
    }
    return {decoded.character, decoded.length};
}

void append_escape(std::string& out, uint8_t byte) {
    out += "\\x";
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 0x0F];
}

void append_escapes(std::string& out, std::string_view bytes) {
    for (const char byte : bytes) {
        // Without the cast a byte from 0x80 on could be a negative char; as unsigned, 0x9B splits
        // into the digits 9 and B.
        append_escape(out, static_cast<uint8_t>(byte));
    }
}

// Which characters get a backslash in front. `neither` is for text whose names are escaped
// already: a second pass would double their backslashes.
enum class Escapes : uint8_t { backslash, backslash_and_quote, neither };

// `text` read in `reading` and written in `shown`: each character that
// `shown` has as it is, the rest as escapes.
std::string escaped(std::string_view text, const NameCharset& reading, const NameCharset& shown,
                    Escapes escapes) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const Character c = first_character(text, reading);
        if (c.length == 0) {
            // Just one byte is dropped, so reading starts again at the very next one and a good
            // character after a broken sequence is still found.
            append_escape(out, static_cast<uint8_t>(text[0]));
            text.remove_prefix(1);
            continue;
        }
        const std::string_view bytes = text.substr(0, c.length);
        text.remove_prefix(c.length);
        // This comes before the lookup in `shown`, since every set has the backslash and the quote
        // and would let them through bare.
        if ((c.code == '\\' && escapes != Escapes::neither) ||
            (c.code == '"' && escapes == Escapes::backslash_and_quote)) {
            out += '\\';
            out += static_cast<char>(c.code);
        } else if (is_control(c.code)) {
            // A C1 control is two bytes in UTF-8: the escape shows the code.
            append_escape(out, static_cast<uint8_t>(c.code));
        } else if (const std::string as_shown = shown.bytes_of(c.code); !as_shown.empty()) {
            out += as_shown;
        } else {
            // The escapes show the bytes as they were read, not the code point: U+255B from UTF-8
            // text on a Latin-1 terminal becomes \xE2\x95\x9B.
            append_escapes(out, bytes);
        }
    }
    return out;
}

std::size_t columns_of(const Character& c, const NameCharset& charset) {
    return charset.is_utf8() && c.code >= first_possibly_wide ? 2 : 1;
}

// The length of the character at the front of a printable text, at least 1.
std::size_t length_at_front(std::string_view text, const NameCharset& charset) {
    // The ASCII set reads names as UTF-8 but still counts a column for each byte, so the test is
    // is_utf8 here, in step with text_columns.
    if (!charset.is_utf8()) {
        return 1;
    }
    const Character c = first_character(text, charset);
    return c.length == 0 ? 1 : c.length;
}

}  // namespace

// The default arguments call this anew each time, and a set of one byte a character then fills its
// table again; a caller with many names can pass one charset to all calls.
NameCharset NameCharset::user() {
    return for_codeset(locale_from_environment().codeset);
}

NameCharset NameCharset::utf8() {
    return NameCharset(Kind::utf8);
}

NameCharset NameCharset::ascii() {
    return NameCharset(Kind::ascii);
}

NameCharset NameCharset::for_codeset(std::string_view codeset) {
    if (is_utf8_codeset(codeset)) {
        return utf8();
    }
    // iconv_open needs a terminated string, which a string_view does not promise.
    const std::string name(codeset);
    const iconv_t handle = iconv_open("UTF-8", name.c_str());
    if (handle == reinterpret_cast<iconv_t>(-1)) {
        return ascii();
    }
    // Each byte from 0xA0 on on its own (0x80-0x9F are never shown): a byte
    // that starts a character of several bytes makes the set one that shows
    // ASCII alone.
    NameCharset charset(Kind::single_byte);
    bool any = false;
    for (unsigned byte = 0xA0; byte <= 0xFF; ++byte) {
        char in[1] = {static_cast<char>(byte)};
        char out[8] = {};
        char* in_next = in;
        std::size_t in_left = 1;
        char* out_next = out;
        std::size_t out_left = sizeof out;
        // Puts the converter back in its initial state, so that nothing from the byte before
        // affects this one.
        iconv(handle, nullptr, nullptr, nullptr, nullptr);
        const std::size_t done = iconv(handle, &in_next, &in_left, &out_next, &out_left);
        // EINVAL means the input ended inside a character, so this byte starts a longer one.
        // Another error, such as a byte the set leaves unassigned, just keeps the slot at 0.
        if (done == static_cast<std::size_t>(-1) && errno == EINVAL) {
            iconv_close(handle);
            return ascii();
        }
        const Utf8Decoded decoded =
            decode_utf8(std::string_view(out, static_cast<std::size_t>(out_next - out)));
        // The byte must give exactly one character, and no control. In Latin-1, 0xE9 gives C3 A9,
        // two bytes decoded out of two written, so slot 0x69 holds U+00E9.
        if (done != static_cast<std::size_t>(-1) && in_left == 0 &&
            decoded.front == Utf8Front::character &&
            decoded.length == static_cast<std::size_t>(out_next - out) &&
            !is_control(decoded.character)) {
            charset.high_[byte - 0x80] = decoded.character;
            any = true;
        }
    }
    iconv_close(handle);
    return any ? charset : ascii();
}

char32_t NameCharset::character_of(uint8_t byte) const {
    return kind_ == Kind::single_byte && byte >= 0x80 ? high_[byte - 0x80] : 0;
}

std::string NameCharset::bytes_of(char32_t character) const {
    if (is_control(character) || character > 0x10FFFF) {
        return "";
    }
    if (character < 0x80) {
        return std::string(1, static_cast<char>(character));
    }
    switch (kind_) {
        case Kind::utf8:
            return utf8_of(character);
        case Kind::ascii:
            return "";
        case Kind::single_byte:
            break;
    }
    // The character is at least 0xA0 by now, so it cannot match the 0 of an empty slot.
    for (std::size_t i = 0; i < high_.size(); ++i) {
        if (high_[i] == character) {
            return std::string(1, static_cast<char>(0x80 + i));
        }
    }
    return "";
}

std::string printable_name(std::string_view name, const NameCharset& charset) {
    return escaped(name, charset, charset, Escapes::backslash);
}

std::string quoted_name(std::string_view name, const NameCharset& charset) {
    return "\"" + escaped(name, charset, charset, Escapes::backslash_and_quote) + "\"";
}

std::string utf8_name(std::string_view name, const NameCharset& charset) {
    return escaped(name, charset, NameCharset::utf8(), Escapes::backslash);
}

std::string terminal_text(std::string_view text, const NameCharset& charset) {
    return escaped(text, NameCharset::utf8(), charset, Escapes::neither);
}

// In UTF-8 a byte that starts no character counts one column, which also keeps the loop moving.
std::size_t text_columns(std::string_view text, const NameCharset& charset) {
    if (!charset.is_utf8()) {
        return text.size();
    }
    std::size_t columns = 0;
    while (!text.empty()) {
        const Character c = first_character(text, charset);
        columns += c.length == 0 ? 1 : columns_of(c, charset);
        text.remove_prefix(c.length == 0 ? 1 : c.length);
    }
    return columns;
}

std::string fit_to_columns(std::string_view text, std::size_t columns, const NameCharset& charset) {
    if (text_columns(text, charset) <= columns) {
        return std::string(text);
    }
    if (columns <= cut_mark.size()) {
        return std::string(cut_mark.substr(0, columns));
    }
    // Whole characters from the front are dropped until the rest fits.
    const std::size_t room = columns - cut_mark.size();
    // "/music/song.sop" takes 15 columns; for 12 the room is 9, so "/music" goes and
    // ".../song.sop" is left. Dropping a wide character frees two columns at once, so the result
    // may be one short of the width.
    std::size_t taken = text_columns(text, charset);
    while (!text.empty() && taken > room) {
        const std::size_t length = length_at_front(text, charset);
        taken -= text_columns(text.substr(0, length), charset);
        text.remove_prefix(length);
    }
    return std::string(cut_mark) + std::string(text);
}

std::vector<std::string> wrap_to_columns(std::string_view text, std::size_t columns,
                                         const NameCharset& charset) {
    columns = std::max<std::size_t>(columns, 1);
    std::vector<std::string> lines;
    std::string line;
    std::size_t used = 0;
    // Ends the current line. An empty one is not stored, and clear() is needed because a
    // moved-from string has no specified content.
    const auto finish = [&] {
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
        line.clear();
        used = 0;
    };
    bool first = true;
    while (!text.empty()) {
        // A run of spaces, or a word up to the next space.
        const bool spaces = text.front() == ' ';
        std::size_t end = spaces ? text.find_first_not_of(' ') : text.find(' ');
        // find gives npos when the run reaches the end of the text; this turns it into the length.
        end = std::min(end, text.size());
        std::string_view run = text.substr(0, end);
        text.remove_prefix(end);
        const std::size_t width = text_columns(run, charset);
        if (spaces) {
            if (used > 0 || first) {  // none at the start of a broken line
                line += run;
                used += width;
            }
        } else {
            if (used > 0 && used + width > columns) {
                while (!line.empty() && line.back() == ' ') {
                    line.pop_back();
                }
                finish();
            }
            // `used` is at most `columns` here, so the subtraction cannot wrap: had spaces run
            // past the width, the word would have begun a new line above. For the same reason a
            // word is split only from an empty line: at 8 columns "a-very-long-name.sop" gives
            // "a-very-l" and "ong-name", and ".sop" stays open for the next word.
            while (text_columns(run, charset) > columns - used) {  // a word too long for a line
                std::size_t cut = 0;
                std::size_t taken = 0;
                while (cut < run.size()) {
                    const std::size_t length = length_at_front(run.substr(cut), charset);
                    const std::size_t more = text_columns(run.substr(cut, length), charset);
                    // The first character of an empty line is taken even when it is wider than the
                    // line; otherwise a wide character at one column would never be used up and
                    // the loop would not end.
                    if (taken + more > columns - used && (taken > 0 || used > 0)) {
                        break;
                    }
                    cut += length;
                    taken += more;
                }
                line += run.substr(0, cut);
                run.remove_prefix(cut);
                finish();
            }
            line += run;
            used += text_columns(run, charset);
        }
        first = false;
    }
    // Spaces at the end of the text are dropped too, so a text of spaces alone gives no lines.
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace fmdeck
