/*
 * Checks the locale lookup, the table of ambiguous widths and the encoding of single characters.
 * The locale cases change the real environment of the test process, so a guard object saves the
 * three variables and restores them at the end. The other tests name their code sets outright and
 * do not depend on the user's locale, though they do need an iconv that knows these sets.
 */
#include "platform/host/terminal_charset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace fmdeck {
namespace {

// The locale variables, put back as they were after each case.
class LocaleVariables {
public:
    LocaleVariables() {
        for (size_t i = 0; i < std::size(names_); ++i) {
            const char* value = std::getenv(names_[i]);
            // Copied as a string, since a later setenv may invalidate what getenv returned.
            // nullopt keeps "not set" apart from "set but empty".
            saved_[i] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    // Runs on each way out of the test, and removes a variable that was not there at the start.
    ~LocaleVariables() {
        for (size_t i = 0; i < std::size(names_); ++i) {
            if (saved_[i]) {
                setenv(names_[i], saved_[i]->c_str(), 1);
            } else {
                unsetenv(names_[i]);
            }
        }
    }
    // The arguments follow the order of names_. Null removes a variable, while "" sets it to
    // empty; the lookup must treat both as absent.
    void set(const char* all, const char* ctype, const char* lang) {
        const char* values[] = {all, ctype, lang};
        for (size_t i = 0; i < std::size(names_); ++i) {
            if (values[i] != nullptr) {
                setenv(names_[i], values[i], 1);
            } else {
                unsetenv(names_[i]);
            }
        }
    }

private:
    const char* names_[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::optional<std::string> saved_[3];
};

TEST(TerminalCharset, TheLocaleNamesItsCodeSetAndLanguage) {
    struct Case {
        const char* all;
        const char* ctype;
        const char* lang;
        bool utf8;
        bool east_asian;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false, false},  // nothing set: the C locale
        {nullptr, nullptr, "C.UTF-8", true, false},
        {nullptr, "C.UTF-8", "C", true, false},         // LC_CTYPE before LANG
        {"C", "C.UTF-8", nullptr, false, false},        // LC_ALL before both
        {nullptr, nullptr, "ja_JP.UTF-8", true, true},  // not installed: by its name
        {nullptr, nullptr, "ko_KR.utf8", true, true},
        {nullptr, nullptr, "zh_TW.Big5", false, true},
        {nullptr, nullptr, "de_DE.ISO-8859-15@euro", false, false},
        {"", "", "en_GB.UTF-8", true, false},  // empty ones do not count
    };
    // Made once, before the loop: every case sets or removes all three variables, so none sees
    // what the one before it left.
    LocaleVariables variables;
    for (const Case& c : cases) {
        variables.set(c.all, c.ctype, c.lang);
        const LocaleSetting setting = locale_from_environment();
        const std::string name = c.lang != nullptr ? c.lang : "(none)";
        // Compares the kind of set, not the code set's text, because "utf8" and "UTF-8" are
        // equally right.
        EXPECT_EQ(CharacterSet::for_codeset(setting.codeset, AmbiguousWidth::narrow).is_utf8(),
                  c.utf8)
            << name << ": " << setting.codeset;
        EXPECT_EQ(setting.east_asian, c.east_asian) << name;
    }
}

TEST(TerminalCharset, AmbiguousWidthFollowsUnicode) {
    struct Case {
        char32_t character;
        bool ambiguous;
    };
    // Several cases sit at the edges of ranges: ▐ is U+2590, in the gap between 0x258F and 0x2592,
    // and U+FFFD is the last entry of the table.
    const Case cases[] = {
        {U'A', false}, {U'é', true}, {U'ä', false}, {U'Ö', false}, {U'£', false},
        {U'─', true},  {U'█', true}, {U'▐', false}, {U'◖', false}, {U'▲', true},
        {U'▴', false}, {U'·', true}, {U'∙', false}, {U'⎺', false}, {U'\uFFFD', true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ambiguous_width(c.character), c.ambiguous)
            << "U+" << std::hex << static_cast<uint32_t>(c.character);
    }
}

TEST(TerminalCharset, EachSetShowsOnlyWhatFitsOneColumn) {
    const CharacterSet narrow = CharacterSet::utf8(AmbiguousWidth::narrow);
    const CharacterSet wide = CharacterSet::utf8(AmbiguousWidth::wide);
    const CharacterSet latin1 = CharacterSet::for_codeset("ISO-8859-1", AmbiguousWidth::narrow);
    const CharacterSet koi8 = CharacterSet::for_codeset("KOI8-R", AmbiguousWidth::narrow);
    const CharacterSet euc = CharacterSet::for_codeset("EUC-JP", AmbiguousWidth::narrow);
    // iconv_open fails for this name, so the set falls back to ASCII: 'e' is shown and é is not.
    const CharacterSet unknown = CharacterSet::for_codeset("NO-SUCH-SET", AmbiguousWidth::narrow);
    EXPECT_EQ(narrow.encode(U'─'), "─");
    EXPECT_EQ(wide.encode(U'─'), "");
    // U+25D6 is in none of the ambiguous ranges, so it is one column even on a wide terminal.
    EXPECT_EQ(wide.encode(U'◖'), "◖");
    EXPECT_EQ(latin1.encode(U'é'), "\xE9");
    EXPECT_EQ(latin1.encode(U'─'), "");
    EXPECT_EQ(koi8.encode(U'─'), "");  // 0x80 in KOI8-R: a C1 control to many terminals
    EXPECT_EQ(koi8.encode(U'ж'), "\xD6");
    EXPECT_EQ(euc.encode(U'─'), "");  // two bytes, two columns
    EXPECT_EQ(euc.encode(U'a'), "a");
    EXPECT_EQ(unknown.encode(U'é'), "");
    EXPECT_EQ(unknown.encode(U'e'), "e");
    // Control characters must give nothing whatever the kind of set, Latin-1 included, which has a
    // byte for each of these.
    for (const CharacterSet* set : {&narrow, &wide, &latin1, &euc}) {
        EXPECT_EQ(set->encode(U'\x1b'), "");
        EXPECT_EQ(set->encode(U'\x7f'), "");
        EXPECT_EQ(set->encode(U'\u009b'), "");  // CSI as one character
    }
}

}  // namespace
}  // namespace fmdeck
