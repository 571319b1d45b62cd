// The page's keys as a PC keyboard gives them to the BIOS, as the window's
// SDL events become strokes: a DOM key event (its `key`, its `code` and the
// modifiers held) becomes a stroke, and a player's key code (what the page's
// buttons and its test hook press) becomes the stroke that reads back as that
// code.
//
// A page shares its keys with the browser. While the screen has the focus,
// the page keeps the keys that the player or a DOS program could use (the
// cursor block, Enter, Esc, Backspace, F1-F10, Alt with anything, the typing
// keys) from the browser, so that Alt+Left does not go back a page and Alt
// alone does not open a menu. It leaves the browser what a person needs to
// reach the browser itself: Ctrl and Meta shortcuts, Tab to move the focus,
// F11 and F12, and keys that are neither.
//
// The host's keys (platform/pc/host_keys.h) go to the host instead: by the
// character they type, but for the digits, which go by their key (`code`
// Digit1 .. Digit0, with Shift for tracks 11 to 20, whatever the layout
// prints), and F1.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/pc/bios_keyboard.h"
#include "platform/pc/host_keys.h"

namespace fmdeck {

// KeyboardEvent's modifier flags, as the page passes them.
inline constexpr uint8_t domShift = 0x01;
inline constexpr uint8_t domCtrl = 0x02;
inline constexpr uint8_t domAlt = 0x04;
inline constexpr uint8_t domMeta = 0x08;
inline constexpr uint8_t domAltGraph = 0x10;  // getModifierState("AltGraph")

struct DomKey {
    // The key's value when it is not a single character ("ArrowUp", "Enter",
    // "Alt"); empty when it is one.
    std::string_view name;
    // The character it types (a Unicode code point), 0 when it has a name.
    char32_t character = 0;
    // The physical key ("KeyS", "Digit1"), whatever the layout.
    std::string_view code;
    uint8_t modifiers = 0;
};

struct PageKey {
    std::optional<KeyStroke> stroke;  // what the keyboard receives, if anything
    bool keepFromBrowser = false;     // the page takes the key (preventDefault)
    std::optional<HostKey> host;      // or what the host receives
};

PageKey pageKey(const DomKey& key);

// The stroke that reads back as a player's key code: a character 1-255, or
// 0x100 plus a scan code, with 0x200 added for Shift. None for a code that
// no key gives (0, 0x100, 0x300, a character with Shift, anything past 0x3FF).
std::optional<KeyStroke> keyCodeStroke(unsigned code);

}  // namespace fmdeck
