// Host names (file names, paths) in the shell's messages, the progress bar
// and window and terminal titles. A name on the host is a run of bytes, in
// the locale's character set, that may hold anything: a terminal escape
// sequence in a file name would act on the terminal that shows it. So a name
// is shown only through printable_name: its characters that the terminal
// shows as they are, and every control character (C0, DEL, C1), every byte
// that stands for no character the terminal shows and the backslash itself
// as an escape (\x1B, \xFF, \\), which a user can read and no terminal acts
// on.
//
// The character set is the one the user's locale names (terminal_charset.h
// reads it), which both the names and the terminal are taken to be in:
//   UTF-8                   names read as UTF-8; every character but the
//                           controls shown as it is
//   one byte a character    (Latin-1, KOI8-R ...) each byte that stands for a
//                           character shown as it is, but never one of
//                           0x80-0x9F, which 8-bit terminals take for
//                           controls (0x9B starts a command) whatever the set
//                           puts there
//   ASCII                   (the C locale; and a set of several bytes a
//                           character, EUC or GB 18030, of which ASCII alone
//                           is shown) ASCII shown, any other byte escaped;
//                           where a name must be UTF-8 (utf8_name) it is read
//                           as UTF-8, the host's own convention for names
// A window's title and JSON are UTF-8 whatever the locale: utf8_name gives a
// name for them. Text of the program's own in UTF-8 (a title made of names
// through utf8_name, a song's title) reaches the terminal through
// terminal_text, which escapes what the terminal cannot show and nothing
// else, so that a name in it is escaped once.
//
// Plain functions and values of any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fmdeck {

class NameCharset {
public:
    // The user's, as the environment names it now.
    static NameCharset user();
    static NameCharset utf8();
    static NameCharset ascii();
    // "UTF-8", "ISO-8859-15", "ANSI_X3.4-1968" ...: ASCII for a set this
    // system cannot convert, or one of several bytes a character.
    static NameCharset for_codeset(std::string_view codeset);

    bool is_utf8() const { return kind_ == Kind::utf8; }
    // Whether names are read as UTF-8 (the UTF-8 and ASCII sets).
    bool reads_utf8() const { return kind_ != Kind::single_byte; }
    // What a byte from 0x80 on stands for, in a set of one byte a
    // character; 0 for none that is shown.
    char32_t character_of(uint8_t byte) const;
    // The bytes that show `character` as it is; empty when this set cannot.
    std::string bytes_of(char32_t character) const;

private:
    enum class Kind : uint8_t { utf8, single_byte, ascii };
    explicit NameCharset(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::array<char32_t, 128> high_{};  // single_byte: bytes 0x80-0xFF
};

std::string printable_name(std::string_view name, const NameCharset& charset = NameCharset::user());
// printable_name in double quotes, a double quote inside escaped (\").
std::string quoted_name(std::string_view name, const NameCharset& charset = NameCharset::user());
// The name as UTF-8, escaped as printable_name escapes it: for a display
// that takes UTF-8 (a window's title, JSON), whatever the terminal's set.
std::string utf8_name(std::string_view name, const NameCharset& charset = NameCharset::user());
// The program's own UTF-8 text for the terminal, in `charset`: each
// character it shows as it is, each control and each character it cannot
// show as escapes of its bytes; backslashes stay as they are.
std::string terminal_text(std::string_view text, const NameCharset& charset = NameCharset::user());

// How many terminal columns a printable text in `charset` takes at most: in
// UTF-8 a character from U+1100 on may be a wide one and counts two, so the
// count may be above what the terminal uses, never below; in another set
// each byte is a column.
std::size_t text_columns(std::string_view text, const NameCharset& charset = NameCharset::user());
// The text in at most `columns` columns: as it is when it fits, else its end
// after "...", whole characters only (a file's name is at the end of its
// path).
std::string fit_to_columns(std::string_view text, std::size_t columns,
                           const NameCharset& charset = NameCharset::user());
// A printable text in lines of at most `columns` columns, nothing of it
// lost: broken at spaces (the spaces at a break dropped, those that begin
// the text kept), a word longer than a line at whole characters. No lines
// for an empty text; one column a line at the least.
std::vector<std::string> wrap_to_columns(std::string_view text, std::size_t columns,
                                         const NameCharset& charset = NameCharset::user());

}  // namespace fmdeck
