// Turns what a terminal sends for its keys into PC keyboard strokes:
//   printable characters          the character and its key's scan code
//   UTF-8 characters of code page 437 (ü, ß, ...)   that code, scan code 0
//   Enter, Tab, Backspace, Esc    13, 9, 8, 27 with their scan codes
//   Ctrl+letter                   the control character 1-26
//   ESC letter / ESC digit        Alt+letter, Alt+digit; an uppercase
//                                 letter too is plain Alt+letter (Caps Lock)
//   8-bit meta: letter + 0x80     Alt+letter, as a raw byte or as the UTF-8
//                                 character U+00C1-U+00DA, U+00E1-U+00FA
//   ESC [ ... and ESC O ...       cursor keys, Home, End, Page Up/Down,
//                                 Insert, Delete, F1-F10; a modifier
//                                 parameter (";2" Shift, ";3" Alt, ";5" Ctrl)
//                                 becomes the stroke's shift flags
// A sequence cut at the end of what arrived waits for the rest; a lone ESC
// is the Esc key once nothing more follows (flush). Anything else is dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/bios_keyboard.h"

namespace fmdeck {

class TerminalKeyDecoder {
public:
    std::vector<KeyStroke> feed(std::string_view bytes);
    // Nothing more came: what waits is taken as it stands (ESC as Esc).
    std::vector<KeyStroke> flush();
    bool waiting() const { return !buffer_.empty(); }

private:
    // Decodes one key at the front of buffer_: the bytes it took, or 0 when
    // the key is not complete yet.
    size_t decode_one(std::vector<KeyStroke>& out, bool at_end) const;

    std::string buffer_;
};

}  // namespace fmdeck
