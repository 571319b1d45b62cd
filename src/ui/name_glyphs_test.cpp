/*
 * Checks the glyph string for names that fit, overflow or are malformed, first in a column of
 * twelve cells and then in other widths. Expected strings are written as font codes, so an
 * accented letter of two bytes in the name is a single byte in the result.
 */
#include "ui/name_glyphs.h"

#include <gtest/gtest.h>

#include <string>

namespace fmdeck {
namespace {

TEST(NameGlyphs, OneCellPerCharacterPaddedOrShortenedToTheColumn) {
    struct Case {
        const char* what;
        std::string name;
        std::string glyphs;  // twelve cells
    };
    // A hex escape takes in every hex digit after it, so "\x9A" is closed before "ber"; octal
    // escapes stop after three digits. The "?\?(" keeps the compiler from seeing a trigraph.
    const Case cases[] = {
        {"ASCII as it is", "Song-1.sop", "Song-1.sop  "},
        {"twelve fit", "ABCDEFGH.SOP", "ABCDEFGH.SOP"},
        {"thirteen are shortened", "ABCDEFGHI.SOP", "ABCDEFGHI.S\xAF"},
        {"long names keep their start", "a_very_long_song_name.sop", "a_very_long\xAF"},
        {"empty", "", "            "},
        // "\303\234" is U+00DC, "\303\251" U+00E9, "\302\243" U+00A3 in UTF-8.
        {"letters of code page 437", "\303\234ber-caf\303\251\302\243",
         "\x9A"
         "ber-caf\x82\x9C  "},
        {"one cell per character, however long its bytes",
         "\303\251\303\251\303\251\303\251"
         "\303\251\303\251\303\251\303\251"
         "\303\251\303\251\303\251\303\251x",
         "\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\xAF"},
        // U+00DF (sharp s) and U+03B1 (alpha) are in code page 437 at codes
        // that the player's font draws as bars: a stand-in.
        {"letters the font lacks", "\303\237\316\261.sop", "??.sop      "},
        {"other scripts", "\346\227\245\346\234\254.sop", "??.sop      "},
        {"a four-byte character", "\360\237\216\265.sop", "?.sop       "},
        {"control characters", "a\tb\nc\x7F\x1B[2J", "a?b?c??[2J  "},
        {"bytes that are no UTF-8", "\xFF\xC3(\x80", "?\?(?        "},
        {"overlong forms and surrogates", "\xC0\xAF\xE0\x80\xAF\xED\xA0\x80", "????????    "},
        {"a cut-off sequence", "ab\xE2\x82", "ab??        "},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "????        "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nameGlyphs(c.name, 12), c.glyphs) << c.what;
    }
}

TEST(NameGlyphs, ColumnsOfOtherWidths) {
    EXPECT_EQ(nameGlyphs("abc", 0), "");
    // The a fills the only cell; b is still to come, so the mark replaces it.
    EXPECT_EQ(nameGlyphs("abc", 1), "\xAF");
    // An exact fit gets no mark, since nothing of the name is left once the third cell is filled.
    EXPECT_EQ(nameGlyphs("abc", 3), "abc");
    EXPECT_EQ(nameGlyphs("a", 3), "a  ");
}

}  // namespace
}  // namespace fmdeck
