// UTF-8, the encoding of the host's names, terminal bytes and window text:
// one character decoded from the front of a byte string, and one encoded.
// Decoding is strict, as Unicode defines well-formed UTF-8: no stray
// continuation byte, no overlong form, no surrogate (U+D800-U+DFFF), nothing
// past U+10FFFF. A caller that reads a stream as it arrives learns whether an
// incomplete character may still be completed by the bytes to come.
// Plain functions, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fmdeck {

enum class Utf8Front {
    character,   // a well-formed character: `character`, `length` bytes
    cut_short,   // the bytes end inside a character, well-formed so far
    ill_formed,  // no character starts here: pass over `length` bytes
};

struct Utf8Decoded {
    Utf8Front front = Utf8Front::cut_short;
    char32_t character = 0;
    // character: its bytes (1-4). cut_short: the bytes there are (0 for an
    // empty string). ill_formed: the lead byte and the continuation bytes
    // that were still possible after it (1-3), as Unicode's "maximal
    // subpart": each such run stands for one replaced character.
    std::size_t length = 0;
};

Utf8Decoded decode_utf8(std::string_view bytes);

// The UTF-8 bytes of a character; a surrogate or a value past U+10FFFF
// becomes U+FFFD, the replacement character.
std::string utf8_of(char32_t character);

// Text of the DOS machine (code page 437, every byte a glyph, 0x01-0x1F
// among them, as the font draws them) in UTF-8: what each glyph shows, so no
// byte of it becomes a control character. For song titles and instrument
// names where they leave the machine as text.
std::string utf8_of_cp437(std::string_view text);

// UTF-8 text as UTF-16 code units, for the tags of formats that keep their
// text so (VGM's GD3, ID3v2): a character past U+FFFF becomes a surrogate
// pair, and every ill-formed run of bytes one U+FFFD.
std::u16string utf16_of_utf8(std::string_view text);

}  // namespace fmdeck
