/*
 * Translates in both directions of use: pageKey() sorts a browser key event into a stroke for the
 * BIOS keyboard, a key for the host or one left to the browser, and keyCodeStroke() makes a stroke
 * from a player's key code. The order of the checks in pageKey() decides who gets a key: the
 * browser's shortcuts first, then the host's keys, then the player's. Named keys are found in a
 * table, while typed characters and Alt combinations get their strokes from the keyboard's
 * helpers.
 */
#include "web/page_keys.h"

#include "platform/pc/pc_keys.h"

namespace fmdeck {
namespace {

// Keys that are named rather than typed: the character the BIOS stores (0
// for none) and the scan code. With the keypad's Num Lock off, its keys have
// the names of the cursor block.
struct NamedKey {
    std::string_view name;
    uint8_t character;
    uint8_t scan_code;
};
// clang-format off
constexpr NamedKey namedKeys[] = {
    {     "Enter", '\r',     scan_enter},
    {    "Escape", 0x1B,    scan_escape},
    { "Backspace", 0x08, scan_backspace},
    {   "ArrowUp",    0,        scan_up},
    { "ArrowDown",    0,      scan_down},
    { "ArrowLeft",    0,      scan_left},
    {"ArrowRight",    0,     scan_right},
    {      "Home",    0,      scan_home},
    {       "End",    0,       scan_end},
    {    "PageUp",    0,   scan_page_up},
    {  "PageDown",    0, scan_page_down},
    {    "Insert",    0,    scan_insert},
    {    "Delete",    0,    scan_delete},
    {        "F1",    0,        scan_f1},
    {        "F2",    0,    scan_f1 + 1},
    {        "F3",    0,    scan_f1 + 2},
    {        "F4",    0,    scan_f1 + 3},
    {        "F5",    0,    scan_f1 + 4},
    {        "F6",    0,    scan_f1 + 5},
    {        "F7",    0,    scan_f1 + 6},
    {        "F8",    0,    scan_f1 + 7},
    {        "F9",    0,    scan_f1 + 8},
    {       "F10",    0,    scan_f1 + 9},
};
// clang-format on

// Control characters that have a key of their own; the rest of 1-26 are
// Ctrl with a letter.
constexpr NamedKey controlKeys[] = {
    {"Enter", '\r', scan_enter},
    {"Escape", 0x1B, scan_escape},
    {"Backspace", 0x08, scan_backspace},
    {"Tab", '\t', scan_tab},
};

// Shift always becomes the left one, as the event's flags do not tell the sides apart. Meta and
// AltGr add nothing.
uint8_t shiftFlagsOf(uint8_t modifiers) {
    uint8_t flags = 0;
    if ((modifiers & domShift) != 0) {
        flags |= shift_left;
    }
    if ((modifiers & domCtrl) != 0) {
        flags |= shift_ctrl;
    }
    if ((modifiers & domAlt) != 0) {
        flags |= shift_alt;
    }
    return flags;
}

// The letter or digit of a physical key ("KeyS" is s, "Digit1" is 1), or 0.
uint8_t letterOrDigit(std::string_view code) {
    // The length is checked first, so code[3] exists and longer names such as "KeyboardX" do not
    // match.
    if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') {
        return static_cast<uint8_t>(code[3] - 'A' + 'a');
    }
    if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9') {
        return static_cast<uint8_t>(code[5]);
    }
    return 0;
}

// A stroke for the player, kept from the browser, with nothing for the host.
PageKey typed(KeyStroke stroke) {
    return {stroke, true, std::nullopt};
}

}  // namespace

PageKey pageKey(const DomKey& key) {
    const bool shift = (key.modifiers & domShift) != 0;
    const bool ctrl = (key.modifiers & domCtrl) != 0;
    const bool alt = (key.modifiers & domAlt) != 0;
    const bool meta = (key.modifiers & domMeta) != 0;
    // Ctrl with Alt typing a character is AltGr on some systems.
    const bool altGraph = ctrl && alt && key.character != 0;
    // Meta wins even when Ctrl and Alt type a character.
    if (meta || (ctrl && !altGraph)) {
        return {};  // the browser's shortcuts
    }
    const bool altGraphHeld = (key.modifiers & domAltGraph) != 0 || altGraph;
    if (!alt && !ctrl && !altGraphHeld) {
        // Digits go before symbols because the layout may print something else: Digit1 typing &
        // still means the first track. With AltGr held the key is left to type its character.
        const uint8_t digit = letterOrDigit(key.code);
        if (digit >= '0' && digit <= '9') {
            return {std::nullopt, true, host_key_of_digit(digit - '0', shift)};
        }
        if (key.name == "F1") {
            return {std::nullopt, true, HostKey{HostAction::help}};
        }
    }
    // Wider than the check above: AltGr is let through here, so AltGr+7 typing { reaches the host
    // as {.
    if ((!alt && !ctrl) || altGraph) {
        if (const std::optional<HostKey> host = host_key_of_symbol(key.character)) {
            return {std::nullopt, true, host};
        }
    }
    const uint8_t flags = shiftFlagsOf(key.modifiers);
    if (key.character == 0) {
        for (const NamedKey& named : namedKeys) {
            if (named.name == key.name) {
                // With Alt the character is dropped and the scan code stays, so Alt+Enter is
                // character 0 with Enter's scan code.
                return typed({alt ? uint8_t{0} : named.character, named.scan_code, flags});
            }
        }
        if (key.name == "Alt" || key.name == "AltGraph") {
            return {std::nullopt, true, std::nullopt};  // alone it would open the browser's menu
        }
    }
    if (alt && !altGraph) {
        // The physical key counts here, not the character, because Alt may type one of its own:
        // Option+S gives ß but must still be Alt+S.
        uint8_t onKey = letterOrDigit(key.code);
        if (onKey != 0) {
            if (shift && onKey >= 'a' && onKey <= 'z') {
                // The capital letter tells alt_stroke that Shift is held too.
                onKey = static_cast<uint8_t>(onKey - 'a' + 'A');
            }
            return typed(alt_stroke(onKey));
        }
        // No stroke, but still kept, so that Alt with this key does nothing in the browser.
        return {std::nullopt, true, std::nullopt};
    }
    if (key.character >= 0x20 && key.character < 0x7F) {
        return typed(character_stroke(static_cast<uint8_t>(key.character)));
    }
    if (key.character != 0) {
        const int code = cp437_code_of(key.character);
        if (code > 0) {
            // The character goes without a scan code: é becomes 0x82 with scan code 0.
            return typed({static_cast<uint8_t>(code), 0, 0});
        }
        return {std::nullopt, true, std::nullopt};  // a character the PC has no code for
    }
    // Named keys outside the table, such as Tab, F11 or Shift alone, end here and stay with the
    // browser.
    return {};
}

std::optional<KeyStroke> keyCodeStroke(unsigned code) {
    if (code >= 0x20 && code < 0x7F) {
        return character_stroke(static_cast<uint8_t>(code));
    }
    if (code > 0 && code < 0x100) {
        const auto character = static_cast<uint8_t>(code);
        for (const NamedKey& key : controlKeys) {
            if (key.character == character) {
                return KeyStroke{character, key.scan_code, 0};
            }
        }
        // 1 is Ctrl+A and 26 is Ctrl+Z.
        if (character <= 26) {
            return ctrl_stroke(static_cast<uint8_t>('a' + character - 1));
        }
        // What remains is 28 to 31 and 127 to 255, given as a bare character.
        return KeyStroke{character, 0, 0};
    }
    const unsigned scan_code = code & 0xFF;
    // Turns away 0, 0x100 and 0x300, which name no scan code.
    if (scan_code == 0) {
        return std::nullopt;
    }
    if ((code & ~0xFFu) == 0x100) {
        return scan_stroke(static_cast<uint8_t>(scan_code));
    }
    // 0x348 is scan code 0x48 with Shift; 0x200 without 0x100 matches neither check.
    if ((code & ~0xFFu) == 0x300) {
        return scan_stroke(static_cast<uint8_t>(scan_code), shift_left);
    }
    return std::nullopt;
}

}  // namespace fmdeck
