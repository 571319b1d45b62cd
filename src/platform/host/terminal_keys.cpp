#include "platform/host/terminal_keys.h"

#include "platform/formats/utf8.h"
#include "platform/pc/pc_keys.h"

namespace fmdeck {

namespace {

inline constexpr char escape = 0x1B;
inline constexpr size_t longest_sequence = 32;  // longer ones are dropped

// Cursor-block and function keys by the final byte of ESC [ or ESC O.
uint8_t scan_of_final(char final) {
    switch (final) {
        case 'A':
            return scan_up;
        case 'B':
            return scan_down;
        case 'C':
            return scan_right;
        case 'D':
            return scan_left;
        case 'H':
            return scan_home;
        case 'F':
            return scan_end;
        case 'P':
            return scan_f1;
        case 'Q':
            return scan_f1 + 1;
        case 'R':
            return scan_f1 + 2;
        case 'S':
            return scan_f1 + 3;
        default:
            return 0;
    }
}

// Keys of ESC [ n ~ by n.
uint8_t scan_of_tilde(int number) {
    switch (number) {
        case 1:
        case 7:
            return scan_home;
        case 2:
            return scan_insert;
        case 3:
            return scan_delete;
        case 4:
        case 8:
            return scan_end;
        case 5:
            return scan_page_up;
        case 6:
            return scan_page_down;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return static_cast<uint8_t>(scan_f1 + (number - 11));
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return static_cast<uint8_t>(scan_f1 + 5 + (number - 17));
        default:
            return 0;
    }
}

// The modifier parameter is 1 + (1 Shift, 2 Alt, 4 Ctrl).
uint8_t shift_flags_of_modifier(int modifier) {
    const int bits = modifier > 1 ? modifier - 1 : 0;
    uint8_t flags = 0;
    if ((bits & 1) != 0) {
        flags |= shift_left;
    }
    if ((bits & 2) != 0) {
        flags |= shift_alt;
    }
    if ((bits & 4) != 0) {
        flags |= shift_ctrl;
    }
    return flags;
}

// Alt with a letter, whichever case came: a terminal cannot tell Caps Lock
// from Shift, and a PC's Caps Lock sets no shift flag, so Alt+X with Caps
// Lock on must still be Alt+X. An empty stroke for anything but a letter.
KeyStroke alt_letter_stroke(char32_t letter) {
    if (letter >= 'A' && letter <= 'Z') {
        letter += 'a' - 'A';
    }
    if (letter < 'a' || letter > 'z') {
        return {};
    }
    return alt_stroke(static_cast<uint8_t>(letter));
}

// A terminal in 8-bit meta mode (xterm's default) sends Alt+letter as the
// letter with bit 7 set: a raw byte, or in a UTF-8 locale the character
// U+0080 + letter (Alt+x is U+00F8). Those characters are also accented
// letters (ø, ó, ð), which the player has no use for as characters.
KeyStroke meta_stroke(char32_t character) {
    if (character < 0xC0 || character > 0xFF) {
        return {};
    }
    return alt_letter_stroke(character - 0x80);
}

// A key that is a single byte (or a UTF-8 character), not behind an ESC.
// Returns the bytes taken, 0 if incomplete.
size_t decode_plain(std::string_view in, std::vector<KeyStroke>& out, bool at_end) {
    const auto byte = static_cast<unsigned char>(in[0]);
    switch (byte) {
        case '\r':
        case '\n':
            out.push_back({'\r', scan_enter, 0});
            return 1;
        case '\t':
            out.push_back({'\t', scan_tab, 0});
            return 1;
        case 0x7F:
        case 0x08:
            out.push_back({0x08, scan_backspace, 0});
            return 1;
        case escape:
            out.push_back({0x1B, scan_escape, 0});
            return 1;
        default:
            break;
    }
    if (byte >= 1 && byte <= 26) {
        out.push_back(ctrl_stroke(static_cast<uint8_t>('a' + byte - 1)));
        return 1;
    }
    if (byte >= 0x20 && byte < 0x7F) {
        out.push_back(character_stroke(byte));
        return 1;
    }
    // A byte that starts no UTF-8 character here is a raw 8-bit meta key,
    // or else dropped.
    const auto raw_meta = [&] {
        if (const KeyStroke alt = meta_stroke(byte); alt.scan_code != 0) {
            out.push_back(alt);
        }
        return size_t{1};
    };
    const Utf8Decoded decoded = decode_utf8(in);
    if (decoded.front == Utf8Front::cut_short) {
        if (!at_end) {
            return 0;
        }
        return meta_stroke(byte).scan_code != 0 ? raw_meta() : in.size();
    }
    if (decoded.front == Utf8Front::ill_formed) {
        // A meta key comes alone or before another key; a lead byte that
        // continuation bytes follow is broken UTF-8 instead.
        const bool continued = in.size() > 1 && (static_cast<unsigned char>(in[1]) & 0xC0) == 0x80;
        if (!continued && meta_stroke(byte).scan_code != 0) {
            return raw_meta();
        }
        return decoded.length;  // a stray or broken sequence: dropped up to here
    }
    if (const KeyStroke alt = meta_stroke(decoded.character); alt.scan_code != 0) {
        out.push_back(alt);
    } else if (const int code = cp437_code_of(decoded.character); code > 0) {
        out.push_back({static_cast<uint8_t>(code), 0, 0});
    }
    return decoded.length;
}

// ESC [ parameters final, with parameters of digits and ';'.
size_t decode_csi(std::string_view in, std::vector<KeyStroke>& out) {
    size_t i = 2;
    int numbers[2] = {0, 0};
    int count = 0;
    for (; i < in.size(); ++i) {
        const char c = in[i];
        if (c >= '0' && c <= '9') {
            if (count < 2 && numbers[count] < 1000) {
                numbers[count] = numbers[count] * 10 + (c - '0');
            }
        } else if (c == ';') {
            ++count;
        } else if (c >= 0x20 && c <= 0x3F) {
            // other parameter or intermediate bytes: keep looking for the final
        } else {
            break;
        }
    }
    if (i == in.size()) {
        return in.size() >= longest_sequence ? in.size() : 0;
    }
    const char final = in[i];
    const uint8_t flags = shift_flags_of_modifier(numbers[1]);
    if (final == '~') {
        if (const uint8_t scan = scan_of_tilde(numbers[0]); scan != 0) {
            out.push_back(scan_stroke(scan, flags));
        }
    } else if (final == 'Z') {  // Shift+Tab
        out.push_back(scan_stroke(scan_tab, shift_left));
    } else if (const uint8_t scan = scan_of_final(final); scan != 0) {
        out.push_back(scan_stroke(scan, flags));
    }
    return i + 1;
}

}  // namespace

size_t TerminalKeyDecoder::decode_one(std::vector<KeyStroke>& out, bool at_end) const {
    const std::string_view in = buffer_;
    if (in[0] != escape) {
        return decode_plain(in, out, at_end);
    }
    if (in.size() == 1) {
        if (!at_end) {
            return 0;
        }
        out.push_back({0x1B, scan_escape, 0});
        return 1;
    }
    const char next = in[1];
    if (next == '[') {
        const size_t taken = decode_csi(in, out);
        if (taken == 0 && at_end) {
            out.push_back({0x1B, scan_escape, 0});  // an Esc and some keys after it
            return 1;
        }
        return taken;
    }
    if (next == 'O') {
        if (in.size() < 3) {
            if (!at_end) {
                return 0;
            }
            out.push_back({0x1B, scan_escape, 0});
            return 1;
        }
        if (const uint8_t scan = scan_of_final(in[2]); scan != 0) {
            out.push_back(scan_stroke(scan));
        }
        return 3;
    }
    if (next == escape) {
        out.push_back({0x1B, scan_escape, 0});
        return 1;
    }
    const auto after = static_cast<uint8_t>(next);
    const KeyStroke alt =
        (after >= '0' && after <= '9') ? alt_stroke(after) : alt_letter_stroke(after);
    if (alt.scan_code != 0) {
        out.push_back(alt);
        return 2;
    }
    out.push_back({0x1B, scan_escape, 0});  // Esc, then whatever came after it
    return 1;
}

std::vector<KeyStroke> TerminalKeyDecoder::feed(std::string_view bytes) {
    buffer_.append(bytes);
    std::vector<KeyStroke> out;
    while (!buffer_.empty()) {
        const size_t taken = decode_one(out, false);
        if (taken == 0) {
            break;
        }
        buffer_.erase(0, taken);
    }
    return out;
}

std::vector<KeyStroke> TerminalKeyDecoder::flush() {
    std::vector<KeyStroke> out;
    while (!buffer_.empty()) {
        buffer_.erase(0, decode_one(out, true));
    }
    return out;
}

}  // namespace fmdeck
