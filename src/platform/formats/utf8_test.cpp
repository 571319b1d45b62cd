/*
 * Checks the UTF-8 functions against fixed bytes and by feeding one into another. A table pins the
 * state, character and length that decode_utf8 gives for whole, cut and broken input, a round trip
 * sends the output of utf8_of back through it, and the UTF-16 cases exercise the loop that
 * advances by each decoded length.
 */
#include "platform/formats/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace fmdeck {
namespace {

TEST(Utf8, DecodesTheFrontCharacterOrSaysWhyNot) {
    using F = Utf8Front;
    // The length of a failed row stops before the offending byte: in F0 9F 8E C3 A9, C3 at index 3
    // is outside 80-BF, so 3 bytes are passed over and C3 can still start the next character.
    struct Case {
        std::string bytes;
        Utf8Front front;
        char32_t character;
        std::size_t length;
    };
    // clang-format off
    const Case cases[] = {
        {"A rest",                 F::character,  U'A',        1},
        {"\xC3\xA9t\xC3\xA9",      F::character,  U'\u00E9',   2},
        {"\xE2\x96\x91",           F::character,  U'\u2591',   3},
        {"\xF0\x9F\x8E\xB5",       F::character,  U'\U0001F3B5', 4},
        {"\xF4\x8F\xBF\xBF",       F::character,  U'\U0010FFFF', 4},
        {"\xEF\xBF\xBD",           F::character,  U'\uFFFD',   3},
        {"",                       F::cut_short,  0,           0},
        {"\xC3",                   F::cut_short,  0,           1},
        {"\xF0\x9F\x8E",           F::cut_short,  0,           3},
        {"\x80",                   F::ill_formed, 0,           1},  // a stray continuation byte
        {"\xC0\x80",               F::ill_formed, 0,           1},  // overlong NUL
        {"\xC1\xBF",               F::ill_formed, 0,           1},
        {"\xE0\x9F\xBF",           F::ill_formed, 0,           1},  // overlong three bytes
        {"\xED\xA0\x80",           F::ill_formed, 0,           1},  // a surrogate
        {"\xF0\x8F\xBF\xBF",       F::ill_formed, 0,           1},  // overlong four bytes
        {"\xF4\x90\x80\x80",       F::ill_formed, 0,           1},  // past U+10FFFF
        {"\xF5\x80\x80\x80",       F::ill_formed, 0,           1},
        {"\xFF",                   F::ill_formed, 0,           1},
        {"\xE2\x96x",              F::ill_formed, 0,           2},  // broken after two bytes
        {"\xF0\x9F\x8E\xC3\xA9",   F::ill_formed, 0,           3},
    };
    // clang-format on
    for (const Case& c : cases) {
        const Utf8Decoded decoded = decode_utf8(c.bytes);
        EXPECT_EQ(decoded.front, c.front) << testing::PrintToString(c.bytes);
        EXPECT_EQ(decoded.character, c.character) << testing::PrintToString(c.bytes);
        EXPECT_EQ(decoded.length, c.length) << testing::PrintToString(c.bytes);
    }
}

TEST(Utf8, EncodesWhatItDecodesAndReplacesWhatNoUtf8Holds) {
    // Both ends of the two, three and four byte ranges, where a wrong comparison would pick the
    // wrong length. NUL must give a string of one zero byte, not an empty one.
    for (const char32_t c :
         {U'\0', U'~', U'\u0080', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
        const std::string bytes = utf8_of(c);
        const Utf8Decoded decoded = decode_utf8(bytes);
        EXPECT_EQ(decoded.front, Utf8Front::character) << static_cast<uint32_t>(c);
        EXPECT_EQ(decoded.character, c);
        EXPECT_EQ(decoded.length, bytes.size());
    }
    EXPECT_EQ(utf8_of(0xD800), "\xEF\xBF\xBD");
    EXPECT_EQ(utf8_of(0x110000), "\xEF\xBF\xBD");
}

TEST(Utf8, TextBecomesUtf16WithPairsPastTheBasicPlane) {
    EXPECT_EQ(utf16_of_utf8("A\xC3\xA9\xE2\x99\xAA"), u"A\u00E9\u266A");
    // U+1F3B5 less 0x10000 is 0xF3B5: its top ten bits give 0xD83C, its low ten 0xDFB5.
    EXPECT_EQ(utf16_of_utf8("\xF0\x9F\x8E\xB5"), u"\U0001F3B5");
    EXPECT_EQ(utf16_of_utf8("\xF0\x9F\x8E\xB5").size(), 2u) << "a surrogate pair";
    // The literal is split because a hex escape takes every hex digit after it, and b is one. The
    // two bytes cut short at the end become a single U+FFFD.
    EXPECT_EQ(utf16_of_utf8("a\xFF"
                            "b\xE2\x99"),
              u"a\uFFFDb\uFFFD")
        << "ill-formed and cut short";
    EXPECT_EQ(utf16_of_utf8(utf8_of_cp437("\x01\x0E\xB0")), u"\u263A\u266B\u2591");
}

}  // namespace
}  // namespace fmdeck
