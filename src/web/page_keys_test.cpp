/*
 * Checks the key translation from both ends. One test sends every key code through keyCodeStroke()
 * and the player's own reader and expects the same code back. The others feed tables of browser
 * events to pageKey() and compare the stroke, the host key and whether the page keeps the event.
 * The last joins the two, reading the strokes of browser events back as the player's key codes.
 */
#include "web/page_keys.h"

#include <gtest/gtest.h>

#include "ui/keys.h"

namespace fmdeck {
namespace {

// What a stroke reads as through the player's own key reader.
KeyCode readBack(KeyStroke stroke) {
    // A new keyboard for each stroke, so nothing typed earlier can be read instead. The stroke is
    // typed before the read, which therefore finds a key waiting.
    BiosKeyboard keyboard;
    keyboard.set_idle_sleep(std::chrono::microseconds(0));
    keyboard.type(stroke);
    return KeyReader(keyboard).readKey();
}

TEST(PageKeys, EveryKeyCodeReadsBackAsItself) {
    // Runs on to 0x4FF so that codes past the last valid one, 0x3FF, are seen to be refused.
    for (unsigned code = 0; code < 0x500; ++code) {
        const std::optional<KeyStroke> stroke = keyCodeStroke(code);
        // The gaps are 0, 0x100, all of 0x200 to 0x2FF, 0x300 and everything from 0x400.
        const bool given = (code >= 0x01 && code <= 0xFF) || (code >= 0x101 && code <= 0x1FF) ||
                           (code >= 0x301 && code <= 0x3FF);
        ASSERT_EQ(stroke.has_value(), given) << std::hex << "code " << code;
        if (stroke) {
            // Comparing codes is enough here, as the player sees nothing else of a stroke.
            EXPECT_EQ(readBack(*stroke), code) << std::hex << "code " << code;
        }
    }
    // The keys that have a key of their own carry its scan code.
    EXPECT_EQ(keyCodeStroke(KEY_ENTER), (KeyStroke{'\r', 0x1C, 0}));
    // The loop above compares only what is read back, so a wrong scan code behind a character
    // could pass it; these compare the whole stroke.
    EXPECT_EQ(keyCodeStroke(KEY_ESC), (KeyStroke{0x1B, 0x01, 0}));
    EXPECT_EQ(keyCodeStroke('x'), (KeyStroke{'x', 0x2D, 0}));
}

// A key can end in three ways here: a stroke that is kept, no stroke but still kept (Alt alone, or
// the euro sign), and no stroke with the event left to the browser (Ctrl+R). That is why the
// stroke and `kept` are checked apart.
TEST(PageKeys, DomEventsBecomeTheStrokesOfAPcKeyboard) {
    struct Case {
        // Its values are the name, the character, the physical key and the modifiers; a key has
        // either a name or a character.
        DomKey key;
        std::optional<KeyStroke> stroke;
        bool kept;
        const char* what;
    };
    // Printable characters take the stroke that types them on a US keyboard, not the key that was
    // pressed: @ from KeyQ becomes scan code 3, the key of 2, with left Shift. Characters outside
    // ASCII have no such key and carry scan code 0.
    const Case cases[] = {
        {{"ArrowUp", 0, "ArrowUp", 0}, KeyStroke{0, 0x48, 0}, true, "Up"},
        {{"ArrowDown", 0, "Numpad2", 0}, KeyStroke{0, 0x50, 0}, true, "keypad Down, Num Lock off"},
        {{"ArrowLeft", 0, "ArrowLeft", domShift},
         KeyStroke{0, 0x4B, shift_left},
         true,
         "Shift+Left"},
        {{"ArrowLeft", 0, "ArrowLeft", domAlt},
         KeyStroke{0, 0x4B, shift_alt},
         true,
         "Alt+Left, not the browser's Back"},
        {{"Enter", 0, "NumpadEnter", 0}, KeyStroke{'\r', 0x1C, 0}, true, "keypad Enter"},
        {{"Escape", 0, "Escape", 0}, KeyStroke{0x1B, 0x01, 0}, true, "Esc"},
        {{"PageDown", 0, "PageDown", 0}, KeyStroke{0, 0x51, 0}, true, "Page Down"},
        {{"F10", 0, "F10", 0}, KeyStroke{0, 0x44, 0}, true, "F10"},
        {{"", 's', "KeyS", domAlt}, KeyStroke{0, 0x1F, shift_alt}, true, "Alt+S"},
        {{"", U'\u00DF', "KeyS", domAlt},
         KeyStroke{0, 0x1F, shift_alt},
         true,
         "Alt+S where Alt types a character (Option+S)"},
        {{"", 'P', "KeyP", domAlt | domShift},
         KeyStroke{0, 0x19, shift_alt | shift_left},
         true,
         "Alt+Shift+P"},
        {{"", '1', "Digit1", domAlt}, KeyStroke{0, 0x78, shift_alt}, true, "Alt+1"},
        {{"", '-', "Minus", domAlt}, std::nullopt, true, "Alt with a key of no letter"},
        {{"Alt", 0, "AltLeft", domAlt}, std::nullopt, true, "Alt alone, not the menu"},
        {{"", 'x', "KeyX", 0}, KeyStroke{'x', 0x2D, 0}, true, "x"},
        {{"", 'X', "KeyX", domShift}, KeyStroke{'X', 0x2D, shift_left}, true, "X"},
        {{"", '!', "Digit1", domAltGraph},
         KeyStroke{'!', 0x02, shift_left},
         true,
         "a digit key with AltGr types its character"},
        {{"", U'\u00E9', "KeyE", 0}, KeyStroke{0x82, 0, 0}, true, "a character of code page 437"},
        {{"", U'\u20AC', "KeyE", 0}, std::nullopt, true, "a character it has no code for"},
        {{"", '@', "KeyQ", domCtrl | domAlt},
         KeyStroke{'@', 0x03, shift_left},
         true,
         "AltGr+Q typing @"},
        {{"", 'r', "KeyR", domCtrl}, std::nullopt, false, "Ctrl+R, the browser's reload"},
        {{"ArrowUp", 0, "ArrowUp", domCtrl}, std::nullopt, false, "Ctrl with a named key"},
        {{"", 'c', "KeyC", domMeta}, std::nullopt, false, "Meta+C"},
        {{"Tab", 0, "Tab", 0}, std::nullopt, false, "Tab moves the focus"},
        {{"F11", 0, "F11", 0}, std::nullopt, false, "F11"},
        {{"F12", 0, "F12", 0}, std::nullopt, false, "F12"},
        {{"Shift", 0, "ShiftLeft", domShift}, std::nullopt, false, "Shift alone"},
        {{"Unidentified", 0, "", 0}, std::nullopt, false, "an unknown key"},
    };
    for (const Case& c : cases) {
        const PageKey got = pageKey(c.key);
        EXPECT_EQ(got.stroke, c.stroke) << c.what;
        EXPECT_EQ(got.keepFromBrowser, c.kept) << c.what;
        // None of these may be claimed by the host, not even the digit keys, which have Alt or
        // AltGr held here.
        EXPECT_EQ(got.host, std::nullopt) << c.what;
    }
}

// The host's keys by the character, the digits by their key whatever the
// layout prints, kept from the browser (Space would scroll the page).
TEST(PageKeys, TheHostsKeysGoToTheHost) {
    struct Case {
        DomKey key;
        HostKey host;
        const char* what;
    };
    // Tracks count from 0, so the key of 3 gives 2. The key of 0 stands for the tenth, and Shift
    // adds ten: Shift+1 gives 10 and Shift+0 gives 19.
    const Case cases[] = {
        {{"", ' ', "Space", 0}, {HostAction::pause}, "Space"},
        {{"", ']', "BracketRight", 0}, {HostAction::forward}, "]"},
        {{"", '{', "BracketLeft", domShift}, {HostAction::backLong}, "{"},
        {{"", '{', "Digit7", domCtrl | domAlt}, {HostAction::backLong}, "AltGr+7 typing {"},
        {{"", '>', "Period", domShift}, {HostAction::nextSong}, ">"},
        {{"", '?', "Slash", domShift}, {HostAction::help}, "?"},
        {{"F1", 0, "F1", 0}, {HostAction::help}, "F1"},
        {{"", '3', "Digit3", 0}, {HostAction::muteTrack, 2}, "3"},
        {{"", '&', "Digit1", 0}, {HostAction::muteTrack, 0}, "the key of 1 typing &"},
        {{"", '!', "Digit1", domShift}, {HostAction::muteTrack, 10}, "Shift+1"},
        {{"", ')', "Digit0", domShift}, {HostAction::muteTrack, 19}, "Shift+0"},
    };
    for (const Case& c : cases) {
        const PageKey got = pageKey(c.key);
        EXPECT_EQ(got.host, c.host) << c.what;
        // A key goes to the host or to the player, not to both.
        EXPECT_EQ(got.stroke, std::nullopt) << c.what;
        EXPECT_TRUE(got.keepFromBrowser) << c.what;
    }
}

// Follows a key the whole way: browser event, stroke, BIOS keyboard, the player's reader and its
// key code. The constants are the player's own, so a change to either side that breaks the match
// fails here.
TEST(PageKeys, ThePlayersKeysReadAsTheirCodes) {
    struct Case {
        DomKey key;
        KeyCode code;
    };
    // Up appears with and without Shift because both strokes have the same scan code, and only the
    // shift flag tells them apart.
    const Case cases[] = {
        {{"ArrowUp", 0, "ArrowUp", 0}, KEY_UP},
        {{"ArrowDown", 0, "ArrowDown", 0}, KEY_DOWN},
        {{"ArrowRight", 0, "ArrowRight", 0}, KEY_RIGHT},
        {{"ArrowLeft", 0, "ArrowLeft", 0}, KEY_LEFT},
        {{"ArrowUp", 0, "ArrowUp", domShift}, KEY_UP | KEY_SHIFTED},
        {{"", 's', "KeyS", domAlt}, KEY_ALT_S},
        {{"", 'p', "KeyP", domAlt}, KEY_ALT_P},
        {{"", 'x', "KeyX", domAlt}, KEY_ALT_X},
        {{"Enter", 0, "Enter", 0}, KEY_ENTER},
        {{"Escape", 0, "Escape", 0}, KEY_ESC},
    };
    for (const Case& c : cases) {
        const PageKey got = pageKey(c.key);
        // Stops the test before an empty stroke is dereferenced below.
        ASSERT_TRUE(got.stroke.has_value()) << std::hex << c.code;
        EXPECT_EQ(readBack(*got.stroke), c.code) << std::hex << c.code;
    }
}

}  // namespace
}  // namespace fmdeck
