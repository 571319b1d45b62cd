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
    const NameCharset utf8 = NameCharset::utf8();
    for (const Case& c : cases) {
        EXPECT_EQ(printable_name(c.name, utf8), c.shown) << c.shown;
    }
    EXPECT_EQ(quoted_name("say \"hi\"\x1b", utf8), "\"say \\\"hi\\\"\\x1B\"");
}

// Outside UTF-8 no byte of 0x80-0x9F reaches the terminal: 8-bit terminals
// take them for controls (0x9B, in the UTF-8 of "\u255B", starts a command).
// A set of one byte a character shows its own letters; ASCII shows ASCII.
TEST(PrintableName, EachCharacterSetShowsWhatItHasAndEscapesTheRest) {
    const NameCharset ascii = NameCharset::for_codeset("ANSI_X3.4-1968");
    const NameCharset latin1 = NameCharset::for_codeset("ISO-8859-1");
    const NameCharset windows = NameCharset::for_codeset("CP1252");  // a letter at 0x80
    const NameCharset euc = NameCharset::for_codeset("EUC-JP");      // several bytes a letter
    struct Case {
        const NameCharset* charset;
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {&ascii, "box \xe2\x95\x9b.sop", "box \\xE2\\x95\\x9B.sop"},
        {&ascii, "caf\xe9 \x1b[2J", "caf\\xE9 \\x1B[2J"},
        {&latin1, "caf\xe9 \xa0\xff", "caf\xe9 \xa0\xff"},
        {&latin1,
         "c1 \x9b"
         "31m \x85",
         "c1 \\x9B31m \\x85"},
        {&latin1, "box \xe2\x95\x9b.sop", "box \xe2\\x95\\x9B.sop"},
        {&windows, "euro \x80 \xe9", "euro \\x80 \xe9"},
        {&euc, "\xa4\xa2 \x8e\xb1", "\\xA4\\xA2 \\x8E\\xB1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printable_name(c.name, *c.charset), c.shown) << c.shown;
    }
    // For a window's title: the same characters in UTF-8; in ASCII's place
    // a name is read as UTF-8.
    EXPECT_EQ(utf8_name("caf\xe9 \x9b\x1b", latin1), "caf\xc3\xa9 \\x9B\\x1B");
    EXPECT_EQ(utf8_name("caf\xc3\xa9 \xe9", ascii), "caf\xc3\xa9 \\xE9");
}

// The program's own UTF-8 text, names in it escaped already: what the set
// cannot show is escaped, and a backslash stays one.
TEST(PrintableName, TerminalTextEscapesOnlyWhatTheTerminalCannotShow) {
    const std::string title = "fmdeck - \xe2\x95\x9b caf\xc3\xa9 - a\\x1Bb.sop\x1b\x07";
    EXPECT_EQ(terminal_text(title, NameCharset::utf8()),
              "fmdeck - \xe2\x95\x9b caf\xc3\xa9 - a\\x1Bb.sop\\x1B\\x07");
    EXPECT_EQ(terminal_text(title, NameCharset::for_codeset("ISO-8859-1")),
              "fmdeck - \\xE2\\x95\\x9B caf\xe9 - a\\x1Bb.sop\\x1B\\x07");
    EXPECT_EQ(terminal_text(title, NameCharset::ascii()),
              "fmdeck - \\xE2\\x95\\x9B caf\\xC3\\xA9 - a\\x1Bb.sop\\x1B\\x07");
    EXPECT_EQ(terminal_text(utf8_name("a\x1b"
                                      "b\\",
                                      NameCharset::utf8()),
                            NameCharset::utf8()),
              "a\\x1Bb\\\\")
        << "a name escaped once";
}

TEST(PrintableName, FittingToColumnsKeepsTheEndOfWholeCharacters) {
    EXPECT_EQ(text_columns("\xe9t\xe9", NameCharset::for_codeset("ISO-8859-1")), 3u);
    EXPECT_EQ(fit_to_columns("/m/\xc3\xa9t\xc3\xa9", 7, NameCharset::for_codeset("ISO-8859-1")),
              "...\xa9t\xc3\xa9")
        << "a byte a column outside UTF-8";
    const auto text_columns = [](std::string_view text) {
        return fmdeck::text_columns(text, NameCharset::utf8());
    };
    const auto fit_to_columns = [](std::string_view text, std::size_t columns) {
        return fmdeck::fit_to_columns(text, columns, NameCharset::utf8());
    };
    EXPECT_EQ(text_columns("abc"), 3u);
    EXPECT_EQ(text_columns("\xc3\xa9t\xc3\xa9"), 3u);
    EXPECT_EQ(text_columns("\xe6\x9b\xb2"), 2u) << "a CJK character may be wide";
    EXPECT_EQ(fit_to_columns("/music/song.sop", 20), "/music/song.sop");
    EXPECT_EQ(fit_to_columns("/music/song.sop", 12), ".../song.sop");
    EXPECT_EQ(fit_to_columns("/music/song.sop", 11), "...song.sop");
    EXPECT_EQ(fit_to_columns("/m\xc3\xa9/\xc3\xa9t\xc3\xa9.sop", 10), "...\xc3\xa9t\xc3\xa9.sop");
    EXPECT_EQ(fit_to_columns("/\xe6\x9b\xb2\xe6\x9b\xb2\xe6\x9b\xb2.sop", 10),
              "...\xe6\x9b\xb2.sop")
        << "no half";
    EXPECT_EQ(fit_to_columns("abcdef", 2), "..");
    EXPECT_EQ(fit_to_columns("abcdef", 0), "");
}

// Nothing is cut: a message in a narrow terminal takes more lines.
TEST(PrintableName, WrappingBreaksAtSpacesAndLosesNothing) {
    const auto wrap = [](std::string_view text, std::size_t columns) {
        return wrap_to_columns(text, columns, NameCharset::utf8());
    };
    using Lines = std::vector<std::string>;
    EXPECT_EQ(wrap("cannot load broken.sop: not a SOP file", 16),
              (Lines{"cannot load", "broken.sop: not", "a SOP file"}));
    EXPECT_EQ(wrap("  Space      pause and play", 40), (Lines{"  Space      pause and play"}))
        << "the spaces that begin a line and those between words stay";
    EXPECT_EQ(wrap("a-very-long-name.sop is here", 8),
              (Lines{"a-very-l", "ong-name", ".sop is", "here"}));
    EXPECT_EQ(wrap("\xc3\xa9t\xc3\xa9 \xe6\x9b\xb2\xe6\x9b\xb2", 3),
              (Lines{"\xc3\xa9t\xc3\xa9", "\xe6\x9b\xb2", "\xe6\x9b\xb2"}))
        << "whole characters, a wide one two columns";
    EXPECT_EQ(wrap("", 10), Lines{});
    EXPECT_EQ(wrap("abc", 0), (Lines{"a", "b", "c"}));
}

}  // namespace
}  // namespace fmdeck
