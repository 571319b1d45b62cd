// What the terminal can show in one column: the character set of the
// user's locale, and how wide the terminal draws the characters whose
// width East Asian typography leaves open (box drawing, blocks, many
// signs and accented letters are one column in Western use, two in
// Chinese, Japanese and Korean set-ups). The terminal painter asks it for
// the bytes of each stand-in once, when it builds its glyph table; a
// character it cannot show in exactly one column gives no bytes, and the
// painter takes its next choice, so the 80 columns stay 80.
//
// A UTF-8 locale gets UTF-8. Any other locale gets the characters that its
// character set holds as one byte (Latin-1 has é and £, the C locale only
// ASCII); a multibyte legacy set (EUC-JP, GB 18030) gives ASCII alone.
// Control characters are never shown. Foreground only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace fmdeck {

// How wide the terminal draws East Asian ambiguous characters.
enum class AmbiguousWidth { narrow, wide };

// The locale as the environment names it (LC_ALL, else LC_CTYPE, else LANG).
struct LocaleSetting {
    std::string codeset;      // "UTF-8", "ISO-8859-1", "ANSI_X3.4-1968" ...
    bool east_asian = false;  // Chinese, Japanese or Korean
};
LocaleSetting locale_from_environment();
// Whether a code set's name is one of UTF-8's spellings ("utf8", "UTF-8").
bool is_utf8_codeset(std::string_view codeset);

// Whether Unicode gives `character` an ambiguous East Asian width.
bool ambiguous_width(char32_t character);

class CharacterSet {
public:
    static CharacterSet utf8(AmbiguousWidth ambiguous);
    static CharacterSet ascii();
    // The locale's own set; UTF-8 for any spelling of it.
    static CharacterSet for_codeset(std::string_view codeset, AmbiguousWidth ambiguous);

    CharacterSet(CharacterSet&&) noexcept;
    CharacterSet& operator=(CharacterSet&&) noexcept;
    ~CharacterSet();

    bool is_utf8() const { return kind_ == Kind::utf8; }
    // The bytes that show `character` in one column; empty when this
    // terminal cannot.
    std::string encode(char32_t character) const;

private:
    enum class Kind { utf8, ascii, single_byte };
    struct Converter;
    CharacterSet(Kind kind, AmbiguousWidth ambiguous, std::unique_ptr<Converter> converter);

    Kind kind_;
    AmbiguousWidth ambiguous_;
    std::unique_ptr<Converter> converter_;  // single_byte only
};

}  // namespace fmdeck
