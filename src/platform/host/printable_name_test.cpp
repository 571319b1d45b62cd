/*
 * Fixed examples for escaping and for fitting to a width, with the expected strings written out
 * byte by byte. The string literals are split after some \x escapes because a hex escape would
 * otherwise swallow the hex digits that follow it.
 */
#include "platform/host/printable_name.h"

#include <gtest/gtest.h>

namespace fmdeck {
namespace {

TEST(PrintableName, ControlsBadBytesAndBackslashesAreEscaped) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"song.sop", "song.sop"},
        {"\xc3\x9c"
         "ber \xe2\x99\xab.sop",
         "\xc3\x9c"
         "ber \xe2\x99\xab.sop"},                                  // UTF-8 stays
        {"esc\x1b]2;owned\x07.sop", "esc\\x1B]2;owned\\x07.sop"},  // a title change
        {"line\nbreak\r\t", "line\\x0Abreak\\x0D\\x09"},
        {"del\x7f", "del\\x7F"},
        {"c1 \xc2\x9b"
         "31m",
         "c1 \\x9B31m"},  // CSI as a C1 control in UTF-8
        {"latin-1 \xe9t\xe9", "latin-1 \\xE9t\\xE9"},
        {"cut \xe2\x99", "cut \\xE2\\x99"},
        {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
        {"back\\slash", "back\\\\slash"},
        {"say \"hi\"", "say \"hi\""},
    };
    // The shown text doubles as the failure message, as it is printable even where the name is
    // not.
    for (const Case& c : cases) {
        EXPECT_EQ(printable_name(c.name), c.shown) << c.shown;
    }
    EXPECT_EQ(quoted_name("say \"hi\"\x1b"), "\"say \\\"hi\\\"\\x1B\"");
}

TEST(PrintableName, FittingToColumnsKeepsTheEndOfWholeCharacters) {
    EXPECT_EQ(text_columns("abc"), 3u);
    EXPECT_EQ(text_columns("\xc3\xa9t\xc3\xa9"), 3u);
    EXPECT_EQ(text_columns("\xe6\x9b\xb2"), 2u) << "a CJK character may be wide";
    EXPECT_EQ(fit_to_columns("/music/song.sop", 20), "/music/song.sop");
    EXPECT_EQ(fit_to_columns("/music/song.sop", 12), ".../song.sop");
    EXPECT_EQ(fit_to_columns("/music/song.sop", 11), "...song.sop");
    // Eleven columns with room for 7: the four characters "/m\xc3\xa9/" go, though they are five
    // bytes.
    EXPECT_EQ(fit_to_columns("/m\xc3\xa9/\xc3\xa9t\xc3\xa9.sop", 10), "...\xc3\xa9t\xc3\xa9.sop");
    // Eleven columns again, room 7: the count falls to 10, 8, then 6, as a wide character goes
    // whole. The result takes 9 of the 10 columns.
    EXPECT_EQ(fit_to_columns("/\xe6\x9b\xb2\xe6\x9b\xb2\xe6\x9b\xb2.sop", 10),
              "...\xe6\x9b\xb2.sop")
        << "no half";
    EXPECT_EQ(fit_to_columns("abcdef", 2), "..");
    EXPECT_EQ(fit_to_columns("abcdef", 0), "");
}

}  // namespace
}  // namespace fmdeck
