// What a PC keyboard with a US layout gives the BIOS for a key: the scan code
// of the key and the character the BIOS stores with it. Shared by the
// renderers, which turn the host's keys into these strokes.
#pragma once

#include <cstdint>

#include "platform/pc/bios_keyboard.h"

namespace fmdeck {

// Scan codes of the keys without a character of their own.
inline constexpr uint8_t scan_escape = 0x01;
inline constexpr uint8_t scan_backspace = 0x0E;
inline constexpr uint8_t scan_tab = 0x0F;
inline constexpr uint8_t scan_enter = 0x1C;
inline constexpr uint8_t scan_f1 = 0x3B;  // F1-F10: 0x3B-0x44
inline constexpr uint8_t scan_home = 0x47;
inline constexpr uint8_t scan_up = 0x48;
inline constexpr uint8_t scan_page_up = 0x49;
inline constexpr uint8_t scan_left = 0x4B;
inline constexpr uint8_t scan_right = 0x4D;
inline constexpr uint8_t scan_end = 0x4F;
inline constexpr uint8_t scan_down = 0x50;
inline constexpr uint8_t scan_page_down = 0x51;
inline constexpr uint8_t scan_insert = 0x52;
inline constexpr uint8_t scan_delete = 0x53;
inline constexpr uint8_t scan_alt_1 = 0x78;  // Alt+1 .. Alt+0, Alt+-, Alt+=: 0x78-0x83

// The stroke of a printable ASCII character (0x20-0x7E) typed as such:
// its key's scan code, with left Shift for the characters that need it.
// A character with no key gives scan code 0.
KeyStroke character_stroke(uint8_t character);
// Alt with the key of a letter or digit (Shift too for a capital): no
// character, the key's scan code (Alt+digits have scan codes of their own).
// Any other character gives an empty stroke.
KeyStroke alt_stroke(uint8_t character);
// Ctrl with a letter: the control character 1-26 and the letter's scan code.
KeyStroke ctrl_stroke(uint8_t letter);
// A key without a character: character 0 and the scan code.
KeyStroke scan_stroke(uint8_t scan_code, uint8_t shift_flags = 0);

// How a host asks the player to end from whichever of its screens is up (a
// window closed, a signal): as a user would, Esc, which closes the file
// browser and does nothing on the player screen, then Alt+X. Keys typed
// before and not yet read are dropped, so that none of them acts first.
void type_quit_keys(BiosKeyboard& keyboard);

// The code page 437 code that shows `character`, or -1.
int cp437_code_of(char32_t character);

}  // namespace fmdeck
