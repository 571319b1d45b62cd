/*
 * Types strokes into a BIOS keyboard object and checks the codes that come out of the reader. The
 * cases cover an empty buffer, single strokes and several queued ones, and the last test ties the
 * named constants to their scan codes.
 */
#include "ui/keys.h"

#include <gtest/gtest.h>

namespace fmdeck {
namespace {

TEST(ReadKey, EmptyBufferGivesNoneWithoutReadingTheBios) {
    BiosKeyboard keyboard;
    keyboard.set_idle_sleep(std::chrono::microseconds(0));
    KeyReader reader(keyboard);
    EXPECT_EQ(reader.readKey(), KEY_NONE);
    // Equal head and tail words mean an empty key buffer.
    EXPECT_EQ(keyboard.data_word(0x41A), keyboard.data_word(0x41C));
}

TEST(ReadKey, FoldsCharacterScanCodeAndShiftIntoOneCode) {
    struct Case {
        const char* key;
        KeyStroke stroke;
        KeyCode code;
    };
    // clang-format off
    const Case cases[] = {
        {                   "Enter",           {13, 0x1C, 0}, KEY_ENTER},
        {                     "Esc",           {27, 0x01, 0},   KEY_ESC},
        {                      "Up",            {0, 0x48, 0},    KEY_UP},
        {                   "Alt+X",    {0, 0x2D, shift_alt}, KEY_ALT_X},
        {                   "Alt+P",    {0, 0x19, shift_alt}, KEY_ALT_P},
        {  "Shift+Down, left Shift",   {0, 0x50, shift_left},     0x350},
        { "Shift+Down, right Shift",  {0, 0x50, shift_right},     0x350},
        {"Ctrl+Down is not shifted",   {0, 0x50, shift_ctrl},  KEY_DOWN},
        {          "character 0xE0",         {0xE0, 0x48, 0},       224},
        {"Shift+a is its character", {'A', 0x1E, shift_left},       'A'},
        {            "neither code",               {0, 0, 0},  KEY_NONE},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A new keyboard for each case, so no key or Shift state carries over into the next.
        BiosKeyboard keyboard;
        keyboard.set_idle_sleep(std::chrono::microseconds(0));
        KeyReader reader(keyboard);
        keyboard.type(c.stroke);
        EXPECT_EQ(reader.readKey(), c.code) << c.key;
        // The first read must have taken the key out. The stroke with neither code gives KEY_NONE
        // both times, first for the key itself and then for the empty buffer.
        EXPECT_EQ(reader.readKey(), KEY_NONE) << c.key;
    }
}

// All three are queued before the first read, so Shift has to be matched to each key: the Up in
// the middle must give 0x148, not 0x348 from the key before it.
TEST(ReadKey, EachQueuedKeyIsReadWithItsOwnShift) {
    BiosKeyboard keyboard;
    keyboard.set_idle_sleep(std::chrono::microseconds(0));
    KeyReader reader(keyboard);
    keyboard.type({0, 0x48, shift_left});
    keyboard.type({0, 0x48, 0});
    keyboard.type({0, 0x50, shift_right});
    EXPECT_EQ(reader.readKey(), 0x348u);
    EXPECT_EQ(reader.readKey(), KEY_UP);
    EXPECT_EQ(reader.readKey(), 0x350u);
    EXPECT_EQ(reader.readKey(), KEY_NONE);
}

TEST(KeyCodes, NamedCodesAreExtendedScanCodes) {
    EXPECT_EQ(KEY_HOME, KEY_EXTENDED + 0x47);
    EXPECT_EQ(KEY_PGUP, KEY_EXTENDED + 0x49);
    EXPECT_EQ(KEY_LEFT, KEY_EXTENDED + 0x4B);
    EXPECT_EQ(KEY_RIGHT, KEY_EXTENDED + 0x4D);
    EXPECT_EQ(KEY_END, KEY_EXTENDED + 0x4F);
    EXPECT_EQ(KEY_PGDN, KEY_EXTENDED + 0x51);
    EXPECT_EQ(KEY_ALT_S, KEY_EXTENDED + 0x1F);
    // A scan code is one byte, so an extended code is at most 0x1FF and leaves bit 0x200 free for
    // Shift.
    EXPECT_NE(KEY_UP | KEY_SHIFTED, KEY_UP);
}

}  // namespace
}  // namespace fmdeck
