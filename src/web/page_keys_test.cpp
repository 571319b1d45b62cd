#include "web/page_keys.h"

#include <gtest/gtest.h>

#include "ui/keys.h"

namespace fmdeck {
namespace {

// What a stroke reads as through the player's own key reader.
KeyCode readBack(KeyStroke stroke) {
    BiosKeyboard keyboard;
    keyboard.set_idle_sleep(std::chrono::microseconds(0));
    keyboard.type(stroke);
    return KeyReader(keyboard).readKey();
}

TEST(PageKeys, EveryKeyCodeReadsBackAsItself) {
    for (unsigned code = 0; code < 0x500; ++code) {
        const std::optional<KeyStroke> stroke = keyCodeStroke(code);
        const bool given = (code >= 0x01 && code <= 0xFF) || (code >= 0x101 && code <= 0x1FF) ||
                           (code >= 0x301 && code <= 0x3FF);
        ASSERT_EQ(stroke.has_value(), given) << std::hex << "code " << code;
        if (stroke) {
            EXPECT_EQ(readBack(*stroke), code) << std::hex << "code " << code;
        }
    }
    // The keys that have a key of their own carry its scan code.
    EXPECT_EQ(keyCodeStroke(KEY_ENTER), (KeyStroke{'\r', 0x1C, 0}));
    EXPECT_EQ(keyCodeStroke(KEY_ESC), (KeyStroke{0x1B, 0x01, 0}));
    EXPECT_EQ(keyCodeStroke('x'), (KeyStroke{'x', 0x2D, 0}));
}

// The keys that the DOS program acts on become a PC keyboard's strokes and
// are kept from the browser; every other key is the browser's, untyped.
TEST(PageKeys, OnlyTheKeysThePlayerUsesAreTakenFromTheBrowser) {
    struct Case {
        DomKey key;
        std::optional<KeyStroke> stroke;
        const char* what;
    };
    const Case cases[] = {
        {{"ArrowUp", 0, "ArrowUp", 0}, KeyStroke{0, 0x48, 0}, "Up"},
        {{"ArrowDown", 0, "Numpad2", 0}, KeyStroke{0, 0x50, 0}, "keypad Down, Num Lock off"},
        {{"Enter", 0, "NumpadEnter", 0}, KeyStroke{'\r', 0x1C, 0}, "keypad Enter"},
        {{"Enter", 0, "Enter", domShift},
         KeyStroke{'\r', 0x1C, shift_left},
         "Shift+Enter, still 13"},
        {{"Escape", 0, "Escape", 0}, KeyStroke{0x1B, 0x01, 0}, "Esc"},
        {{"Home", 0, "Home", 0}, KeyStroke{0, 0x47, 0}, "Home"},
        {{"PageDown", 0, "PageDown", 0}, KeyStroke{0, 0x51, 0}, "Page Down"},
        {{"", 's', "KeyS", domAlt}, KeyStroke{0, 0x1F, shift_alt}, "Alt+S"},
        {{"", U'\u00DF', "KeyS", domAlt},
         KeyStroke{0, 0x1F, shift_alt},
         "Alt+S where Alt types a character (Option+S)"},
        {{"", 'x', "KeyX", domAlt}, KeyStroke{0, 0x2D, shift_alt}, "Alt+X"},
        {{"F5", 0, "F5", 0}, std::nullopt, "F5, the browser's reload"},
        {{"F6", 0, "F6", 0}, std::nullopt, "F6, the browser's address bar"},
        {{"F10", 0, "F10", 0}, std::nullopt, "F10, the browser's menu"},
        {{"ArrowLeft", 0, "ArrowLeft", domAlt}, std::nullopt, "Alt+Left, the browser's Back"},
        {{"ArrowRight", 0, "ArrowRight", domAlt}, std::nullopt, "Alt+Right, Forward"},
        {{"Home", 0, "Home", domAlt}, std::nullopt, "Alt+Home, the home page"},
        {{"", 'd', "KeyD", domAlt}, std::nullopt, "Alt+D, the address"},
        {{"", 'e', "KeyE", domAlt}, std::nullopt, "Alt+E, the browser's menu"},
        {{"", 'f', "KeyF", domAlt}, std::nullopt, "Alt+F, the browser's menu"},
        {{"", 'P', "KeyP", domAlt | domShift}, std::nullopt, "Alt+Shift+P"},
        {{"Alt", 0, "AltLeft", domAlt}, std::nullopt, "Alt alone"},
        {{"ArrowLeft", 0, "ArrowLeft", domShift}, std::nullopt, "Shift+Left"},
        {{"", 'x', "KeyX", 0}, std::nullopt, "x"},
        {{"", U'\u00E9', "KeyE", 0}, std::nullopt, "a character"},
        {{"Backspace", 0, "Backspace", 0}, std::nullopt, "Backspace"},
        {{"", 'r', "KeyR", domCtrl}, std::nullopt, "Ctrl+R"},
        {{"ArrowUp", 0, "ArrowUp", domCtrl}, std::nullopt, "Ctrl with a named key"},
        {{"", 'c', "KeyC", domMeta}, std::nullopt, "Meta+C"},
        {{"Tab", 0, "Tab", 0}, std::nullopt, "Tab moves the focus"},
        {{"F11", 0, "F11", 0}, std::nullopt, "F11"},
        {{"F12", 0, "F12", 0}, std::nullopt, "F12"},
        {{"Shift", 0, "ShiftLeft", domShift}, std::nullopt, "Shift alone"},
        {{"Unidentified", 0, "", 0}, std::nullopt, "an unknown key"},
    };
    for (const Case& c : cases) {
        const PageKey got = pageKey(c.key);
        EXPECT_EQ(got.stroke, c.stroke) << c.what;
        EXPECT_EQ(got.keepFromBrowser, c.stroke.has_value()) << c.what;
        EXPECT_EQ(got.host, std::nullopt) << c.what;
        EXPECT_FALSE(got.removeSong) << c.what;
    }
    const PageKey remove = pageKey({"Delete", 0, "Delete", 0});
    EXPECT_TRUE(remove.removeSong && remove.keepFromBrowser && !remove.stroke && !remove.host);
}

// The host's keys by the character, the digits by their key whatever the
// layout prints, kept from the browser (Space would scroll the page).
TEST(PageKeys, TheHostsKeysGoToTheHost) {
    struct Case {
        DomKey key;
        HostKey host;
        const char* what;
    };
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
        EXPECT_EQ(got.stroke, std::nullopt) << c.what;
        EXPECT_TRUE(got.keepFromBrowser) << c.what;
    }
}

TEST(PageKeys, ThePlayersKeysReadAsTheirCodes) {
    struct Case {
        DomKey key;
        KeyCode code;
    };
    const Case cases[] = {
        {{"ArrowUp", 0, "ArrowUp", 0}, KEY_UP},
        {{"ArrowDown", 0, "ArrowDown", 0}, KEY_DOWN},
        {{"ArrowRight", 0, "ArrowRight", 0}, KEY_RIGHT},
        {{"ArrowLeft", 0, "ArrowLeft", 0}, KEY_LEFT},
        {{"", 's', "KeyS", domAlt}, KEY_ALT_S},
        {{"", 'p', "KeyP", domAlt}, KEY_ALT_P},
        {{"", 'x', "KeyX", domAlt}, KEY_ALT_X},
        {{"Enter", 0, "Enter", 0}, KEY_ENTER},
        {{"Escape", 0, "Escape", 0}, KEY_ESC},
    };
    for (const Case& c : cases) {
        const PageKey got = pageKey(c.key);
        ASSERT_TRUE(got.stroke.has_value()) << std::hex << c.code;
        EXPECT_EQ(readBack(*got.stroke), c.code) << std::hex << c.code;
    }
}

}  // namespace
}  // namespace fmdeck
