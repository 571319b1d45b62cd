#include "platform/host/terminal_glyphs.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/pc/rom_font.h"

namespace fmdeck {

namespace {

// Plain ASCII for each code page 437 character, by code: the letter without
// its accent, a line or a corner for the box pieces, a sign of like shape.
// The full block (0xDB) is a space in swapped colours.
// clang-format off
constexpr char standard_ascii[257] =
    " oo*****#o#*****><|!PS-|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
    "aiounNao?--//!<>.:#|++++++|+++++"
    "++++-++++++++=+++++++++++++ _||\""
    "asGpSsutFOOd8fen=+><()/~o..vn2# ";
// clang-format on
static_assert(sizeof standard_ascii == 257);
constexpr uint8_t full_block = 0xDB;

// Narrow look-alikes of standard characters of ambiguous width: the bullet
// and the middle dot (the player's idle indicator) as the bullet operator.
struct NarrowStandIn {
    uint8_t code;
    char32_t character;
};
constexpr NarrowStandIn standard_narrow[] = {{0x07, U'∙'}, {0xFA, U'∙'}};

constexpr uint64_t pack(const GlyphRows& rows) {
    uint64_t pixels = 0;
    for (const uint8_t row : rows) {
        pixels = pixels << 8 | row;
    }
    return pixels;
}

// A picture of the player's font: its code, its rows 0-7 (row 0 in the top
// byte) and its three choices.
struct Picture {
    uint8_t code;
    uint64_t rows;
    GlyphChoice character;
    GlyphChoice narrow;
    GlyphChoice ascii;
};

constexpr GlyphChoice inverted(char32_t character) {
    return {character, true};
}

// The frames join at the cells' middles as box drawing does, so that their
// corners close although the font draws the strokes on the cells' outer
// edges. Arrows, wedges and half discs point the way the glyph points; bar
// segments and the scroll-bar thumb lines keep their height and order (the
// horizontal scan lines of the VT100 for the thumb rows between top and
// bottom); what grows from the top is what grows from the bottom, inverted.
// clang-format off
constexpr Picture pictures[] = {
    {0x04, 0x42BD81A58181423C, {U'☺'}, {},       {'o'}},  // a face with ears
    {0x10, 0x70787C7E7E7C7870, {U'▶'}, {U'▸'},   {'>'}},  // wedges
    {0x11, 0x0E1E3E7E7E3E1E0E, {U'◀'}, {U'◂'},   {'<'}},
    {0x1E, 0x0000081C3E7F7F00, {U'▲'}, {U'▴'},   {'^'}},  // scroll-bar arrows
    {0x1F, 0x007F7F3E1C080000, {U'▼'}, {U'▾'},   {'v'}},
    {0x9D, 0x000C1C3C3C1C0C00, {U'◖'}, {},       {'('}},  // pan half discs
    {0x9E, 0x0060707878706000, {U'◗'}, {},       {')'}},
    {0x9F, 0x00010306CC783000, {U'✓'}, {},       {'v'}},  // check marks
    {0xA0, 0x010386CC783000FF, {U'✓'}, {},       {'v'}},
    {0xA1, 0xFF818181818181FF, {U'☐'}, {},       {'o'}},  // check boxes
    {0xA2, 0xFF81BDBDBDBD81FF, {U'▣'}, {U'⊡'},   {'x'}},
    {0xA3, 0xFF81898D8D8981FF, {U'⍄'}, {},       {'>'}},
    {0xA4, 0xFC86868686FE7E00, {U'❏'}, {},       {'o'}},
    {0xA5, 0xFC86B6B686FE7E00, {U'▣'}, {U'⊡'},   {'x'}},
    {0xA6, 0x060EFEFEFE0E0600, {U'◀'}, {U'◂'},   {'<'}},  // pictograms: a horn,
    {0xA7, 0x0070FE828282FE00, {U'▭'}, {},       {'#'}},  // a folder,
    {0xA8, 0xF15B550000000000, {U'™'}, {},       {'T'}},
    {0xA9, 0x1F11111133776600, {U'♫'}, {},       {'*'}},  // two notes
    {0xAA, 0x003F3F3F3F3F3F00, {U'■'}, {U'▮'},   {'#'}},  // the meter cell
    {0xAB, 0x040C1C3C1C0C0400, {U'◂'}, {},       {'<'}},  // arrowheads
    {0xAC, 0x2030383C38302000, {U'▸'}, {},       {'>'}},
    {0xAD, 0x00003C3C3C3C0000, {U'▪'}, {},       {'o'}},  // the note indicator
    {0xB3, 0x3E3E3E3E3E3E3E3E, {U'┃'}, {},       {'|'}},  // the column separator
    {0xB4, 0xFFFFFFFFFFFFFFFF, {U'█'}, {},       inverted(' ')},
    {0xB5, 0x000000FF00000000, {U'─'}, {},       {'-'}},  // bars ending at row 3
    {0xB6, 0x0000FFFF00000000, {U'━'}, {},       {'='}},
    {0xB7, 0x00FFFFFF00000000, {U'▀'}, {},       {'='}},
    {0xB8, 0xFFFFFFFF00000000, {U'▀'}, {},       {'"'}},
    {0xB9, 0x0000000000FF0000, {U'⎼'}, {},       {'-'}},  // bars from row 5
    {0xBA, 0x0000000000FFFF00, {U'▂'}, {},       {'='}},
    {0xBB, 0x0000000000FFFFFF, {U'▃'}, {},       {'_'}},
    {0xBC, 0x0000000000FFFFFF, {U'▃'}, {},       {'_'}},
    {0xC0, 0xFFFFE0E0E0E0E0E0, {U'┏'}, {},       {'+'}},  // the thick frame
    {0xC1, 0xFFFF000000000000, {U'━'}, {},       {'='}},
    {0xC2, 0xFFFF030303030303, {U'┓'}, {},       {'+'}},
    {0xC3, 0xE0E0E0E0E0E0FFFF, {U'┗'}, {},       {'+'}},
    {0xC4, 0x000000000000FFFF, {U'━'}, {},       {'='}},
    {0xC5, 0x030303030303FFFF, {U'┛'}, {},       {'+'}},
    {0xC6, 0xE0E0E0E0E0E0E0E0, {U'┃'}, {},       {'|'}},
    {0xC7, 0x0303030303030303, {U'┃'}, {},       {'|'}},
    {0xC8, 0xFFC0C0C0C0C0C0C0, {U'┌'}, {},       {'+'}},  // the thin frame
    {0xC9, 0xFF00000000000000, {U'─'}, {},       {'-'}},
    {0xCA, 0xFF01010101010101, {U'┐'}, {},       {'+'}},
    {0xCB, 0xC0C0C0C0C0C0C0FF, {U'└'}, {},       {'+'}},
    {0xCC, 0x00000000000000FF, {U'─'}, {},       {'-'}},
    {0xCD, 0x01010101010101FF, {U'┘'}, {},       {'+'}},
    {0xCE, 0xC0C0C0C0C0C0C0C0, {U'│'}, {},       {'|'}},
    {0xCF, 0x0101010101010101, {U'│'}, {},       {'|'}},
    {0xD0, 0x000000FF00000000, {U'─'}, {},       {'-'}},
    {0xD1, 0x010101FF01010101, {U'┤'}, {},       {'+'}},
    {0xD2, 0xFFFFC1C1C1C1FFFF, {U'□'}, {U'☐'},   {'o'}},
    {0xD3, 0x0000FFFFFFFFFFFF, {U'▆'}, {},       {'#'}},
    {0xD4, 0x0101010101010101, {U'▕'}, {},       {'|'}},  // the browser list's sides
    {0xD5, 0xC0C0C0C0C0C0C0C0, {U'▎'}, {},       {'|'}},
    {0xDB, 0xFFFFFFFFFFFFFF00, inverted(U'▁'), {}, inverted(' ')},
    {0xDC, 0x3D3D3D3D3D3D3D3D, {U'▐'}, {},       {'|'}},  // stripes
    {0xDD, 0x2F2F2F2F2F2F2F2F, {U'▐'}, {},       {'|'}},
    {0xDE, 0x007F7F7F7F7F7F00, {U'■'}, {U'▬'},   {'#'}},
    {0xDF, 0x00FFFFFFFFFFFF00, {U'█'}, {},       {'#'}},
    {0xE0, 0x00000000000000FF, {U'▁'}, {},       {'_'}},  // bars from the bottom
    {0xE1, 0x000000000000FFFF, {U'▂'}, {},       {'_'}},
    {0xE2, 0x0000000000FFFFFF, {U'▃'}, {},       {'='}},
    {0xE3, 0x00000000FFFFFFFF, {U'▄'}, {},       {'='}},
    {0xE4, 0x000000FFFFFFFFFF, {U'▅'}, {},       {'#'}},
    {0xE5, 0x0000FFFFFFFFFFFF, {U'▆'}, {},       {'#'}},
    {0xE6, 0x00FFFFFFFFFFFFFF, {U'▇'}, {},       {'#'}},
    {0xE7, 0xFFFFFFFFFFFFFFFF, {U'█'}, {},       inverted(' ')},
    {0xE8, 0xFF00000000000000, {U'▔'}, {},       {'"'}},  // bars from the top
    {0xE9, 0xFFFF000000000000, inverted(U'▆'), {}, {'"'}},
    {0xEA, 0xFFFFFF0000000000, inverted(U'▅'), {}, {'='}},
    {0xEB, 0xFFFFFFFF00000000, {U'▀'}, {},       {'='}},
    {0xEC, 0xFFFFFFFFFF000000, inverted(U'▃'), {}, {'#'}},
    {0xED, 0xFFFFFFFFFFFF0000, inverted(U'▂'), {}, {'#'}},
    {0xEE, 0xFFFFFFFFFFFFFF00, inverted(U'▁'), {}, {'#'}},
    {0xEF, 0xFFFFFFFFFFFFFFFF, {U'█'}, {},       inverted(' ')},
    {0xF0, 0x000000000000007F, {U'▁'}, {U'⎽'},   {'_'}},  // thumb lines, row 7 up to 0
    {0xF1, 0x0000000000007F00, {U'⎽'}, {},       {'_'}},
    {0xF2, 0x00000000007F0000, {U'⎼'}, {},       {'-'}},
    {0xF3, 0x000000007F000000, {U'─'}, {},       {'-'}},
    {0xF4, 0x0000007F00000000, {U'─'}, {},       {'-'}},
    {0xF5, 0x00007F0000000000, {U'⎻'}, {},       {'-'}},
    {0xF6, 0x007F000000000000, {U'⎺'}, {},       {'~'}},
    {0xF7, 0x7F00000000000000, {U'▔'}, {U'⎺'},   {'~'}},
    {0xFB, 0x42BD81A581A59981, {U'☺'}, {},       {'o'}},  // a face with ears and mouth
    {0xFC, 0xFFFEFCF8F0E0C080, {U'◤'}, {},       {'/'}},
    {0xFD, 0x0038383838380000, {U'❙'}, {},       {'|'}},  // strokes
    {0xFE, 0x0010101010100000, {U'❘'}, {},       {'|'}},
};
// clang-format on

// Faint stand-ins: an outline for the solid square, where its colour cannot
// say that it is unlit.
struct FaintPicture {
    uint8_t code;
    uint64_t rows;
    GlyphMeaning faint;
};
constexpr FaintPicture faint_pictures[] = {
    {0xAA, 0x003F3F3F3F3F3F00, {{U'□'}, {U'∙'}, {'.'}}},  // the meter cell
    {0xDE, 0x007F7F7F7F7F7F00, {{U'□'}, {U'∙'}, {'.'}}},
};

// A background's shade in an empty cell: the light shade.
constexpr GlyphMeaning shade_meaning = {{U'░'}, {}, {'-'}};

// The characters of the stand-ins that the kernel's own console font (code
// page 437) and every Latin and Unicode font of Debian's console-setup
// (Lat15, Lat2, Lat7, Lat38, Uni1, Uni2, Uni3 in each face and size) hold;
// sorted.
// clang-format off
constexpr char32_t console_characters[] = {
    U'£', U'§', U'°', U'±', U'µ', U'¶', U'·', U'Ä', U'Ç', U'É', U'Ñ', U'Ö', U'Ü', U'ß', U'à',
    U'á', U'â', U'ä', U'ç', U'è', U'é', U'ê', U'ë', U'í', U'ñ', U'ó', U'ö', U'÷', U'ú', U'ü',
    U'π', U'•', U'←', U'↑', U'→', U'↓', U'≤', U'≥', U'─', U'│', U'┌', U'┐', U'└', U'┘', U'├',
    U'┤', U'┬', U'┴', U'┼', U'═', U'║', U'╒', U'╓', U'╔', U'╕', U'╖', U'╗', U'╘', U'╙', U'╚',
    U'╛', U'╜', U'╝', U'╞', U'╟', U'╠', U'╡', U'╢', U'╣', U'╤', U'╥', U'╦', U'╧', U'╨', U'╩',
    U'╪', U'╫', U'╬', U'█', U'░', U'▒', U'■', U'▲', U'▼', U'♦',
};
// clang-format on

}  // namespace

std::optional<FontRepertoire> console_font_repertoire(int fd, std::string_view term) {
    // The console says how many pairs its map has when asked with room for
    // none, then gives them.
    unimapdesc map{0, nullptr};
    if (::ioctl(fd, GIO_UNIMAP, &map) == 0 || errno == ENOMEM) {
        std::vector<unipair> pairs(map.entry_ct);
        map.entries = pairs.data();
        if (::ioctl(fd, GIO_UNIMAP, &map) == 0) {
            FontRepertoire repertoire;
            for (size_t i = 0; i < std::min<size_t>(map.entry_ct, pairs.size()); ++i) {
                repertoire.push_back(pairs[i].unicode);
            }
            std::sort(repertoire.begin(), repertoire.end());
            return repertoire;
        }
    }
    if (term.starts_with("linux")) {
        return FontRepertoire(std::begin(console_characters), std::end(console_characters));
    }
    return std::nullopt;
}

GlyphMeaning faint_glyph_meaning(uint8_t code, const GlyphRows& rows) {
    const uint64_t shape = pack(rows);
    for (const FaintPicture& picture : faint_pictures) {
        if (picture.code == code && picture.rows == shape) {
            return picture.faint;
        }
    }
    return {};
}

GlyphMeaning glyph_meaning(uint8_t code, const GlyphRows& rows) {
    const uint64_t shape = pack(rows);
    if (shape == 0) {
        return {{U' '}, {}, {' '}};
    }
    for (const Picture& picture : pictures) {
        if (picture.code == code && picture.rows == shape) {
            return {picture.character, picture.narrow, picture.ascii};
        }
    }
    GlyphChoice narrow;
    for (const NarrowStandIn& stand_in : standard_narrow) {
        if (stand_in.code == code) {
            narrow.character = stand_in.character;
        }
    }
    const GlyphChoice ascii{static_cast<char32_t>(standard_ascii[code]), code == full_block};
    return {{cp437_unicode[code]}, narrow, ascii};
}

TerminalGlyphs::TerminalGlyphs(CharacterSet charset, std::optional<FontRepertoire> repertoire)
    : charset_(std::move(charset)), repertoire_(std::move(repertoire)) {
    shade_ = first_shown(shade_meaning, TerminalGlyph{});
}

TerminalGlyph TerminalGlyphs::first_shown(const GlyphMeaning& meaning,
                                          const TerminalGlyph& fallback) const {
    for (const GlyphChoice& choice : {meaning.character, meaning.narrow, meaning.ascii}) {
        if (choice.character == 0) {
            continue;
        }
        if (repertoire_ && choice.character >= 0x80 &&
            !std::binary_search(repertoire_->begin(), repertoire_->end(), choice.character)) {
            continue;
        }
        if (std::string bytes = charset_.encode(choice.character); !bytes.empty()) {
            return {std::move(bytes), choice.inverted, fallback.ink};
        }
    }
    return fallback;
}

bool TerminalGlyphs::match(const std::array<GlyphRows, 256>& font) {
    if (matched_ && font == font_) {
        return false;
    }
    for (int code = 0; code < 256; ++code) {
        const auto byte = static_cast<uint8_t>(code);
        TerminalGlyph blank;
        blank.ink = pack(font[code]) != 0;
        glyphs_[code] = first_shown(glyph_meaning(byte, font[code]), blank);
        faint_[code] = first_shown(faint_glyph_meaning(byte, font[code]), glyphs_[code]);
    }
    font_ = font;
    matched_ = true;
    return true;
}

}  // namespace fmdeck
