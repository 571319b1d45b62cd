/*
 * Feeds terminal byte strings to TerminalKeyDecoder and checks the keys that come out. The large
 * table goes through decode, which uses a new decoder for each string, feeds it in one piece,
 * flushes it and folds every stroke into a single number. The other tests hold on to one decoder
 * and call feed themselves, because they look at what a number cannot show: whether the decoder is
 * waiting, and the scan code and shift flags of a stroke.
 */
#include "platform/host/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fmdeck {
namespace {

// The key code readKey folds a stroke into, so the table reads as the player
// sees its keys.
unsigned key_code(const KeyStroke& stroke) {
    // The character wins over the scan code, so Enter reads as 13 in the table whatever its scan
    // code is.
    if (stroke.character != 0) {
        return stroke.character;
    }
    const bool shifted = (stroke.shift_flags & (shift_left | shift_right)) != 0;
    // Up has scan code 0x48 and becomes 0x148, with Shift 0x348. Ctrl and Alt leave no trace in
    // the number, which is why Ctrl+Right is expected to equal plain Right.
    return stroke.scan_code == 0 ? 0 : 0x100 + stroke.scan_code + (shifted ? 0x200 : 0);
}

// Joins the strokes of feed and flush in order. The flush is needed for input that could still go
// on: a lone "\x1b" gives nothing from feed and 27 only from flush.
std::vector<unsigned> decode(const std::string& bytes) {
    TerminalKeyDecoder decoder;
    std::vector<unsigned> codes;
    for (const KeyStroke& stroke : decoder.feed(bytes)) {
        codes.push_back(key_code(stroke));
    }
    for (const KeyStroke& stroke : decoder.flush()) {
        codes.push_back(key_code(stroke));
    }
    return codes;
}

// Accented letters show the order of the decoder's choices. "\xc3\xb8" is U+00F8, and less 0x80
// that is 'x', so it is Alt+X; "\xc3\xbc" is U+00FC, which less 0x80 is no letter, so it falls
// through to its code page 437 code 0x81. Some byte strings are written as two literals because a
// hex escape takes in every hex digit that follows: "\x1b1" would be one escape, not ESC and '1'.
TEST(TerminalKeys, SequencesBecomeThePlayersKeyCodes) {
    struct Case {
        const char* key;
        std::string bytes;
        // An empty list means that the bytes must be dropped without giving any stroke.
        std::vector<unsigned> codes;
    };
    // clang-format off
    const Case cases[] = {
        {                               "Up","\x1b[A",                 {0x148}                                             },
        {                             "Down",             "\x1b[B",                 {0x150}},
        {                            "Right",             "\x1b[C",                 {0x14D}},
        {                             "Left",             "\x1b[D",                 {0x14B}},
        {             "Up, application mode",             "\x1bOA",                 {0x148}},
        {                         "Shift+Up",          "\x1b[1;2A",                 {0x348}},
        {                       "Shift+Down",          "\x1b[1;2B",                 {0x350}},
        {                       "Shift+Left",          "\x1b[1;2D",                 {0x34B}},
        {        "Ctrl+Right is not shifted",          "\x1b[1;5C",                 {0x14D}},
        {                             "Home",             "\x1b[H",                 {0x147}},
        {                         "Home, vt",            "\x1b[1~",                 {0x147}},
        {                       "Home, rxvt",            "\x1b[7~",                 {0x147}},
        {                "Home, application",             "\x1bOH",                 {0x147}},
        {                              "End",             "\x1b[F",                 {0x14F}},
        {                          "End, vt",            "\x1b[4~",                 {0x14F}},
        {                          "Page Up",            "\x1b[5~",                 {0x149}},
        {                        "Page Down",            "\x1b[6~",                 {0x151}},
        {                  "Shift+Page Down",          "\x1b[6;2~",                 {0x351}},
        {                           "Delete",            "\x1b[3~",                 {0x153}},
        {                               "F1",             "\x1bOP",                 {0x13B}},
        {                               "F5",           "\x1b[15~",                 {0x13F}},
        {                              "F10",           "\x1b[21~",                 {0x144}},
        {                            "Enter",                 "\r",                    {13}},
        {               "Enter as line feed",                 "\n",                    {13}},
        {                        "Esc alone",               "\x1b",                    {27}},
        {                          "Esc Esc",           "\x1b\x1b",                {27, 27}},
        {                            "Alt+X",              "\x1bx",                 {0x12D}},
        {                            "Alt+P",              "\x1bp",                 {0x119}},
        {                            "Alt+S",              "\x1bs",                 {0x11F}},
        {          "Alt+X with Caps Lock on",              "\x1bX",                 {0x12D}},
        {          "Alt+P with Caps Lock on",              "\x1bP",                 {0x119}},
        {            "Alt+X, 8-bit in UTF-8",           "\xc3\xb8",                 {0x12D}},
        {            "Alt+P, 8-bit in UTF-8",           "\xc3\xb0",                 {0x119}},
        {            "Alt+S, 8-bit in UTF-8",           "\xc3\xb3",                 {0x11F}},
        {       "Alt+X, 8-bit, Caps Lock on",           "\xc3\x98",                 {0x12D}},
        {                 "Alt+X, raw 8-bit",               "\xf8",                 {0x12D}},
        {         "Alt+P, raw 8-bit, then q",              "\xf0q",            {0x119, 'q'}},
        {     "Alt+S, raw 8-bit, at the end",               "\xf3",                 {0x11F}},
        {     "two raw 8-bit Alt+X in a row",           "\xf8\xf8",          {0x12D, 0x12D}},
        {                            "Alt+1",
         "\x1b"
         "1",                 {0x178}                                                      },
        {                   "Tab, Backspace",             "\t\x7f",                  {9, 8}},
        {                  "Ctrl+C as a key",               "\x03",                     {3}},
        {                          "letters",                "aZ ",         {'a', 'Z', ' '}},
        {                "u umlaut in UTF-8",           "\xc3\xbc",                  {0x81}},
        {                 "sharp s in UTF-8",           "\xc3\x9f",                  {0xE1}},
        {   "e acute is Alt+I to a terminal",           "\xc3\xa9",                 {0x117}},
        {"a character outside code page 437",       "\xe2\x82\xac",                      {}},
        {                    "keys in a row", "\x1b[Aq\x1b[1;2B\r", {0x148, 'q', 0x350, 13}},
        {                 "unknown sequence",           "\x1b[99~",                      {}},
        {          "stray continuation byte",
         "\x80"
         "a",                   {'a'}                                                      },
        {"overlong e acute and a surrogate", "\xe0\x83\xa9\xed\xa0\x80" "a",    {'a'}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The key's name is printed on a mismatch, as all cases share this one line; the loop goes
        // on to the remaining cases.
        EXPECT_EQ(decode(c.bytes), c.codes) << c.key;
    }
}

TEST(TerminalKeys, ASequenceSplitAcrossReadsWaitsForItsRest) {
    TerminalKeyDecoder decoder;
    // An ESC at the end of a read may be the Esc key or the start of a sequence, so feed must hold
    // it back rather than decide.
    EXPECT_TRUE(decoder.feed("\x1b").empty());
    EXPECT_TRUE(decoder.waiting());
    // The buffer now holds "\x1b[1;", which still lacks the final byte that names the key.
    EXPECT_TRUE(decoder.feed("[1;").empty());
    const std::vector<KeyStroke> strokes = decoder.feed("2A");
    ASSERT_EQ(strokes.size(), 1u);
    // The modifier 2 less 1 leaves bit 1, Shift, and the final 'A' is the Up key with scan code
    // 0x48. A cursor key has no character.
    EXPECT_EQ(strokes[0], (KeyStroke{0, 0x48, shift_left}));
    EXPECT_FALSE(decoder.waiting());

    // Taken at once, "\xc3" would pass for a raw 8-bit Alt+C, since 0xC3 less 0x80 is 'C'. Held
    // back until "\xa9" arrives, the two make U+00E9 and give a single stroke, Alt+I.
    EXPECT_TRUE(decoder.feed("\xc3").empty());  // half a UTF-8 character
    ASSERT_EQ(decoder.feed("\xa9").size(), 1u);
}

// Compares whole strokes, including the fields key_code hides: the scan codes behind 'a' and
// Enter, and the Alt flag on a stroke whose character is 0. No flush is needed, as every key here
// is complete.
TEST(TerminalKeys, StrokesCarryScanCodesAndShift) {
    TerminalKeyDecoder decoder;
    const std::vector<KeyStroke> strokes = decoder.feed("a\r\x1bx\x1b[1;2B");
    // clang-format off
    const std::vector<KeyStroke> expected = {
        {'a', 0x1E,          0},
        { 13, 0x1C,          0},
        {  0, 0x2D,  shift_alt},
        {  0, 0x50, shift_left},
    };
    // clang-format on
    EXPECT_EQ(strokes, expected);
}

// ESC, '[' and 40 digits make 42 bytes without a final byte. That is past the decoder's limit of
// 32, so it takes the whole buffer without a stroke instead of waiting for more, which keeps the
// buffer from growing without end.
TEST(TerminalKeys, AnOverlongSequenceIsDropped) {
    TerminalKeyDecoder decoder;
    EXPECT_TRUE(decoder.feed("\x1b[" + std::string(40, '1')).empty());
    EXPECT_FALSE(decoder.waiting());
    // The 'q' must be read as a key of its own and not as the final byte of the sequence just
    // dropped.
    EXPECT_EQ(decoder.feed("q").size(), 1u);
}

}  // namespace
}  // namespace fmdeck
