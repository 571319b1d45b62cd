#include "platform/host/terminal_glyphs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <set>
#include <string>
#include <vector>

#include "platform/pc/rom_font.h"
#include "ui/builtin_font.h"

namespace fmdeck {
namespace {

// The built-in font keeps 16 bytes a code, of which the first eight are the rows that identify a
// glyph: code 0x10 starts at byte 256.
std::array<GlyphRows, 256> player_font() {
    std::array<GlyphRows, 256> font{};
    for (int code = 0; code < 256; ++code) {
        for (int row = 0; row < 8; ++row) {
            font[code][row] = builtinFont[code * 16 + row];
        }
    }
    return font;
}

// This font is packed at eight bytes a code, so code 0x10 starts at byte 128.
std::array<GlyphRows, 256> rom_font() {
    std::array<GlyphRows, 256> font{};
    for (int code = 0; code < 256; ++code) {
        for (int row = 0; row < 8; ++row) {
            font[code][row] = rom_font_8x8[code * 8 + row];
        }
    }
    return font;
}

// The UTF-8 characters of `text`, one a code.
std::vector<std::string> characters_of(const std::string& text) {
    std::vector<std::string> characters;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte alone gives the length: 0xC3 starts two bytes (Ö), 0xE2 three (─). The
        // text must be well-formed UTF-8, as continuation bytes are not checked. The unsigned cast
        // above matters because a signed char would make these bytes negative and so one byte
        // long.
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        characters.push_back(text.substr(i, length));
        i += length;
    }
    return characters;
}

// Joins the payload bits of exactly one UTF-8 character: ─ is E2 94 80, giving 2 << 12 | 0x14 << 6
// | 0 = 0x2500. An empty string must not be passed, since the default case reads four bytes.
char32_t code_point_of(const std::string& character) {
    const auto byte = [&](size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(character[i]));
    };
    switch (character.size()) {
        case 1:
            return byte(0);
        case 2:
            return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
        case 3:
            return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
        default:
            return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
                   (byte(3) & 0x3F);
    }
}

std::vector<std::string> table_of(const std::vector<std::string>& rows) {
    std::vector<std::string> table;
    for (const std::string& row : rows) {
        const std::vector<std::string> characters = characters_of(row);
        // A row one character short would shift every later code. EXPECT is used because
        // GoogleTest's ASSERT macros return without a value, which a function returning a vector
        // does not allow.
        EXPECT_EQ(characters.size(), 16u) << row;
        table.insert(table.end(), characters.begin(), characters.end());
    }
    return table;
}

// Code page 437 as the well-known table has it, by code; the blank glyphs
// (0x00, 0x20, 0xFF) as spaces.
const std::vector<std::string> cp437_rows = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼", "►◄↕‼¶§▬↨↑↓→←∟↔▲▼",  " !\"#$%&'()*+,-./", "0123456789:;<=>?",
    "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno",  "pqrstuvwxyz{|}~⌂",
    "ÇüéâäàåçêëèïîìÄÅ", "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  "áíóúñÑªº¿⌐¬½¼¡«»",  "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧", "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  "αßΓπΣσµτΦΘΩδ∞φε∩",  "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ",
};

// The player's font: its letters and signs, redrawn or not, as code page
// 437; its own pictures as the stand-ins chosen for them.
const std::vector<std::string> player_rows = {
    " ☺☻♥☺♣♠•◘○◙♂♀♪♫☼", "▶◀↕‼¶§▬↨↑↓→←∟↔▲▼",  " !\"#$%&'()*+,-./", "0123456789:;<=>?",
    "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno",  "pqrstuvwxyz{|}~⌂",
    "ÇüéâäàåçêëèïîìÄÅ", "ÉæÆôöòûùÿÖÜ¢£◖◗✓",  "✓☐▣⍄❏▣◀▭™♫■◂▸▪«»",  "░▒▓┃█─━▀▀⎼▂▃▃   ",
    "┏━┓┗━┛┃┃┌─┐└─┘││", "─┤□▆▕▎     ▁▐▐■█",  "▁▂▃▄▅▆▇█▔▆▅▀▃▂▁█",  "▁⎽⎼──⎻⎺▔°∙·☺◤❙❘ ",
};
// Drawn in swapped colours: the blocks that grow from the top.
const std::set<int> player_inverted = {0xDB, 0xE9, 0xEA, 0xEC, 0xED, 0xEE};

TEST(TerminalGlyphs, EveryCodeOfThePlayersFontShowsItsMeaning) {
    TerminalGlyphs glyphs(CharacterSet::utf8(AmbiguousWidth::narrow));
    ASSERT_TRUE(glyphs.match(player_font()));
    const std::vector<std::string> expected = table_of(player_rows);
    // The loop below indexes the table by code, so a wrong size must stop the test here.
    ASSERT_EQ(expected.size(), 256u);
    for (int code = 0; code < 256; ++code) {
        const TerminalGlyph& glyph = glyphs[static_cast<uint8_t>(code)];
        EXPECT_EQ(glyph.bytes, expected[code]) << "code " << std::hex << code;
        EXPECT_EQ(glyph.inverted, player_inverted.count(code) == 1) << "code " << std::hex << code;
    }
}

TEST(TerminalGlyphs, TheRomFontShowsCodePage437) {
    TerminalGlyphs glyphs(CharacterSet::utf8(AmbiguousWidth::narrow));
    ASSERT_TRUE(glyphs.match(rom_font()));
    EXPECT_FALSE(glyphs.match(rom_font()));  // the same font: nothing to do
    const std::vector<std::string> expected = table_of(cp437_rows);
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(glyphs[static_cast<uint8_t>(code)].bytes, expected[code])
            << "code " << std::hex << code;
        // Even 0xDB is not swapped: UTF-8 can show █ itself, and only the ASCII choice for that
        // code is an inverted space.
        EXPECT_FALSE(glyphs[static_cast<uint8_t>(code)].inverted) << "code " << std::hex << code;
    }
    // Matching another font replaces the earlier meanings; the table does not keep the first font
    // it saw.
    EXPECT_TRUE(glyphs.match(player_font()));
    EXPECT_EQ(glyphs[0xC9].bytes, "─");  // the thin frame's top, no longer ╔
}

// What a title, a pan label and the frame look like where the terminal
// cannot show all of Unicode in one column each.
TEST(TerminalGlyphs, NarrowTerminalsGetStandInsOfOneColumn) {
    struct Case {
        const char* what;
        std::string codes;
        std::string utf8;
        std::string wide;  // ambiguous characters two columns wide
        std::string ascii;
    };
    const Case cases[] = {
        {"a title",
         "Test [Mix] \x99l \x84 \x9C"
         "5",
         "Test [Mix] Öl ä £5", "Test [Mix] Öl ä £5", "Test [Mix] Ol a L5"},
        {"accents of ambiguous width", "\x82\x81\x85", "éüà", "eua", "eua"},
        {"pan labels", " R\x9E\x9DM\x9E\x9DL ", " R◗◖M◗◖L ", " R◗◖M◗◖L ", " R)(M)(L "},
        {"a thin frame", "\xC8\xC9\xCA\xCE\xCF\xCB\xCC\xCD", "┌─┐││└─┘", "+-+||+-+", "+-+||+-+"},
        {"meter cells, the note indicator, idle", "\xAA\xAA\xAD\xFA", "■■▪·", "▮▮▪∙", "##o."},
        {"scroll-bar arrows", "\x1E\x1F", "▲▼", "▴▾", "^v"},
        {"thumb lines, top to bottom", "\xF7\xF6\xF5\xF4\xF3\xF2\xF1\xF0", "▔⎺⎻──⎼⎽▁", "⎺⎺⎻--⎼⎽⎽",
         "~~----__"},
        {"bars from the bottom", "\xE0\xE3\xE7", "▁▄█", "_= ", "_= "},
    };
    TerminalGlyphs utf8(CharacterSet::utf8(AmbiguousWidth::narrow));
    TerminalGlyphs wide(CharacterSet::utf8(AmbiguousWidth::wide));
    TerminalGlyphs ascii(CharacterSet::ascii());
    // Pointers let match fill the three tables read below rather than copies of them.
    for (TerminalGlyphs* glyphs : {&utf8, &wide, &ascii}) {
        glyphs->match(player_font());
    }
    // Joins the bytes only and drops the inverted flag, so full blocks appear as plain spaces in
    // the expected text.
    const auto show = [](const TerminalGlyphs& glyphs, const std::string& codes) {
        std::string out;
        for (const char code : codes) {
            out += glyphs[static_cast<uint8_t>(code)].bytes;
        }
        return out;
    };
    for (const Case& c : cases) {
        EXPECT_EQ(show(utf8, c.codes), c.utf8) << c.what;
        EXPECT_EQ(show(wide, c.codes), c.wide) << c.what;
        EXPECT_EQ(show(ascii, c.codes), c.ascii) << c.what;
    }
    EXPECT_TRUE(ascii[0xE7].inverted);  // a full block is a space in swapped colours
}

// Whatever the font and the terminal, a code is one column: a printable
// character, never a control, never of ambiguous width where that is two.
TEST(TerminalGlyphs, EveryCodeIsOneColumnInEveryCharacterSet) {
    std::vector<CharacterSet> sets;
    sets.push_back(CharacterSet::utf8(AmbiguousWidth::narrow));
    sets.push_back(CharacterSet::utf8(AmbiguousWidth::wide));
    sets.push_back(CharacterSet::ascii());
    sets.push_back(CharacterSet::for_codeset("ISO-8859-1", AmbiguousWidth::narrow));
    sets.push_back(CharacterSet::for_codeset("EUC-JP", AmbiguousWidth::wide));
    for (size_t s = 0; s < sets.size(); ++s) {
        TerminalGlyphs glyphs(std::move(sets[s]));
        for (const auto& font : {player_font(), rom_font()}) {
            glyphs.match(font);
            for (int code = 0; code < 256; ++code) {
                const std::string& bytes = glyphs[static_cast<uint8_t>(code)].bytes;
                ASSERT_FALSE(bytes.empty()) << "set " << s << " code " << code;
                const auto lead = static_cast<unsigned char>(bytes[0]);
                // Rules out the control bytes 0x00-0x1F, 0x7F and 0x80-0x9F. The last range holds
                // controls in Latin-1, and no UTF-8 character starts there.
                EXPECT_TRUE(lead >= 0x20 && lead != 0x7F && !(lead >= 0x80 && lead < 0xA0))
                    << "set " << s << " code " << code;
                // From index 2 on the sets are ASCII, Latin-1 and EUC-JP. One byte is one column
                // in all three, whereas the kanji of EUC-JP take two bytes and two columns.
                if (s >= 2) {
                    EXPECT_EQ(bytes.size(), 1u) << "set " << s << " code " << code;
                }
                if (s == 1) {
                    // Must stop on failure, because code_point_of takes a single character.
                    ASSERT_EQ(characters_of(bytes).size(), 1u) << "code " << code;
                    EXPECT_FALSE(ambiguous_width(code_point_of(bytes))) << "code " << code;
                }
            }
        }
    }
}

TEST(TerminalGlyphs, ALatinOneLocaleShowsItsOwnLetters) {
    TerminalGlyphs glyphs(CharacterSet::for_codeset("ISO-8859-1", AmbiguousWidth::narrow));
    glyphs.match(player_font());
    // The expected bytes are the locale's own, neither the font code 0x82 nor the two bytes of
    // UTF-8.
    EXPECT_EQ(glyphs[0x82].bytes, "\xE9");  // é
    EXPECT_EQ(glyphs[0x9C].bytes, "\xA3");  // £
    EXPECT_EQ(glyphs[0xC9].bytes, "-");     // no box drawing in Latin-1
    EXPECT_EQ(glyphs[0x9E].bytes, ")");
}

// On a console only what its font holds: the thin frame and the meter cell
// stay, the thick frame and the unlit cell's outline fall to the next
// choice that the font has.
TEST(TerminalGlyphs, AConsoleShowsOnlyWhatItsFontHolds) {
    TerminalGlyphs glyphs(CharacterSet::utf8(AmbiguousWidth::narrow),
                          FontRepertoire{U'─', U'│', U'┌', U'■'});
    glyphs.match(player_font());
    EXPECT_EQ(glyphs[0xC8].bytes, "┌");
    EXPECT_EQ(glyphs[0xAA].bytes, "■");
    EXPECT_EQ(glyphs[0xC6].bytes, "|");        // ┃ is not there
    EXPECT_EQ(glyphs.faint(0xAA).bytes, ".");  // nor □ nor ∙
    EXPECT_EQ(glyphs.shade().bytes, "-");      // nor ░
    EXPECT_TRUE(glyphs[0xAA].ink);
    EXPECT_FALSE(glyphs[' '].ink);

    TerminalGlyphs anywhere(CharacterSet::utf8(AmbiguousWidth::narrow));
    anywhere.match(player_font());
    EXPECT_EQ(anywhere.faint(0xAA).bytes, "□");
    EXPECT_EQ(anywhere.faint('A').bytes, "A");  // no faint stand-in: its own
    EXPECT_EQ(anywhere.shade().bytes, "░");
}

// Not a console (a pipe here): TERM=linux alone gives the set known to be
// in Debian's console fonts, any other TERM no limit.
TEST(TerminalGlyphs, WhatAConsoleThatCannotBeAskedHolds) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const auto known = console_font_repertoire(ends[1], "linux");
    ASSERT_TRUE(known.has_value());
    EXPECT_TRUE(std::is_sorted(known->begin(), known->end()));
    for (const char32_t character : {U'─', U'│', U'■', U'░', U'█', U'é'}) {
        EXPECT_TRUE(std::binary_search(known->begin(), known->end(), character));
    }
    EXPECT_FALSE(std::binary_search(known->begin(), known->end(), U'┃'));
    EXPECT_FALSE(console_font_repertoire(ends[1], "xterm").has_value());
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
}  // namespace fmdeck
