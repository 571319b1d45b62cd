// Key codes and the key reader. A key code folds every key into one number:
//   0                    no key waiting (or a key with neither code)
//   1-255                the key's character code (Enter, Esc, control keys)
//   0x100 + scan code    a key without a character (function, cursor, Alt)
//   0x300 + scan code    the same with either Shift down when it is read
// so Shift+Up (0x348) never equals Up (0x148).
//
// readKey reaches the PC through the BIOS keyboard alone: the head and tail
// words of its buffer, interrupt 0x16 and the shift flags. Main thread only.
#pragma once

#include "platform/pc/bios_keyboard.h"

namespace fmdeck {

using KeyCode = unsigned int;

inline constexpr KeyCode KEY_EXTENDED = 0x100;
inline constexpr KeyCode KEY_SHIFTED = 0x200;

inline constexpr KeyCode KEY_NONE = 0;
inline constexpr KeyCode KEY_ENTER = 13;
inline constexpr KeyCode KEY_ESC = 27;
inline constexpr KeyCode KEY_ALT_P = 0x119;
inline constexpr KeyCode KEY_ALT_S = 0x11F;
inline constexpr KeyCode KEY_ALT_X = 0x12D;
inline constexpr KeyCode KEY_HOME = 0x147;
inline constexpr KeyCode KEY_UP = 0x148;
inline constexpr KeyCode KEY_PGUP = 0x149;
inline constexpr KeyCode KEY_LEFT = 0x14B;
inline constexpr KeyCode KEY_RIGHT = 0x14D;
inline constexpr KeyCode KEY_END = 0x14F;
inline constexpr KeyCode KEY_DOWN = 0x150;
inline constexpr KeyCode KEY_PGDN = 0x151;

class KeyReader {
public:
    explicit KeyReader(BiosKeyboard& keyboard) : keyboard_(keyboard) {}

    // The next key's code, or KEY_NONE at once when none waits.
    KeyCode readKey();

private:
    BiosKeyboard& keyboard_;
};

}  // namespace fmdeck
