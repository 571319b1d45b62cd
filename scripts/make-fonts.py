#!/usr/bin/env python3
"""Writes the two checked-in font tables from Debian's console-data fonts.

  src/platform/pc/rom_font.cpp   the VGA BIOS 8x8 character set (code page 437)
                              and the Unicode character each code stands for
  src/ui/builtin_font.cpp     the player's own 256-glyph font, 16 bytes a glyph

The code page 437 glyphs come from consolefonts/cp850-8x8.psf.gz, whose codes
0x00-0x9A are the code page 437 ones; the codes above come from
cp865-8x8.psf.gz of the same family, which is code page 437 except for 0x9B,
0x9D and 0xAF (there it holds the cent, yen and right guillemet glyphs that
cp850 keeps at 0xBD, 0xBE and 0xAF).

The build does not run this script; run it again after changing a glyph:
    scripts/make-fonts.py [CONSOLEFONTS_DIR]
"""
import gzip
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent


def load_psf1(path):
    data = gzip.open(path).read()
    if data[:2] != b"\x36\x04":
        sys.exit(f"{path}: not a PSF1 font")
    height = data[3]
    if height != 8:
        sys.exit(f"{path}: glyphs are {height} rows high, not 8")
    return [list(data[4 + c * 8:4 + c * 8 + 8]) for c in range(256)]


def rom_glyphs(fonts_dir):
    cp850 = load_psf1(fonts_dir / "cp850-8x8.psf.gz")
    cp865 = load_psf1(fonts_dir / "cp865-8x8.psf.gz")
    if cp850[:0x9B] != cp865[:0x9B]:
        sys.exit("cp850 and cp865 disagree below 0x9B: not the same font family")
    glyphs = [list(g) for g in cp865]
    glyphs[0x9B] = cp850[0xBD]  # cent
    glyphs[0x9D] = cp850[0xBE]  # yen
    glyphs[0xAF] = cp850[0xAF]  # right guillemet
    return glyphs


# The character each code page 437 code shows, as the IBM PC draws it. Codes
# 0x00, 0x20 and 0xFF are all blank and stand for a plain space.
CP437 = (
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~⌂"
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    "áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ "
)
assert len(CP437) == 256


def rows(text):
    """'00 3F 3F' -> [0x00, 0x3F, 0x3F]"""
    return [int(v, 16) for v in text.split()]


def bars(first, last):
    """Full-width rows first..last, 16 rows."""
    return [0xFF if first <= r <= last else 0 for r in range(16)]


# Glyphs whose rows are fixed exactly.
EXACT = {
    0x1E: "00 00 08 1C 3E 7F 7F 00",
    0x1F: "00 7F 7F 3E 1C 08 00 00",
    0x9D: "00 0C 1C 3C 3C 1C 0C 00",
    0x9E: "00 60 70 78 78 70 60 00",
    0xAA: "00 3F 3F 3F 3F 3F 3F 00",
    0xAD: "00 00 3C 3C 3C 3C 00 00",
    0xB3: "3E 3E 3E 3E 3E 3E 3E 3E",
    # Thick frame: 2-pixel top and bottom, 3-pixel left, 2-pixel right.
    0xC0: "FF FF E0 E0 E0 E0 E0 E0",
    0xC1: "FF FF 00 00 00 00 00 00",
    0xC2: "FF FF 03 03 03 03 03 03",
    0xC3: "E0 E0 E0 E0 E0 E0 FF FF",
    0xC4: "00 00 00 00 00 00 FF FF",
    0xC5: "03 03 03 03 03 03 FF FF",
    0xC6: "E0 E0 E0 E0 E0 E0 E0 E0",
    0xC7: "03 03 03 03 03 03 03 03",
    # Thin frame: 1-pixel top, bottom and right, 2-pixel left, on the outer edge.
    0xC8: "FF C0 C0 C0 C0 C0 C0 C0",
    0xC9: "FF 00 00 00 00 00 00 00",
    0xCA: "FF 01 01 01 01 01 01 01",
    0xCB: "C0 C0 C0 C0 C0 C0 C0 FF",
    0xCC: "00 00 00 00 00 00 00 FF",
    0xCD: "01 01 01 01 01 01 01 FF",
    0xCE: "C0 C0 C0 C0 C0 C0 C0 C0",
    0xCF: "01 01 01 01 01 01 01 01",
    0xD4: "01 01 01 01 01 01 01 01",
    0xD5: "C0 C0 C0 C0 C0 C0 C0 C0",
    0xFA: "00 00 00 08 00 00 00 00",
}

# Glyphs drawn by this program to their description.
DRAWN = {
    0x04: "42 BD 81 A5 81 81 42 3C",  # face outline, two ears, two eyes
    0x10: "70 78 7C 7E 7E 7C 78 70",  # blunt wedge pointing right
    0x11: "0E 1E 3E 7E 7E 3E 1E 0E",  # blunt wedge pointing left
    0x5B: "F0 C0 C0 C0 C0 C0 F0 00",  # [ against the left edge
    0x5D: "0F 03 03 03 03 03 0F 00",  # ] against the right edge
    0x9B: "08 1C 2A 28 2A 1C 08 00",  # thin cent
    0x9C: "0C 12 10 3C 10 10 3E 00",  # thin pound
    0x9F: "00 01 03 06 CC 78 30 00",  # check mark
    0xA0: "01 03 86 CC 78 30 00 FF",  # check mark on a full-width line
    0xA1: "FF 81 81 81 81 81 81 FF",  # check box
    0xA2: "FF 81 BD BD BD BD 81 FF",  # check box, filled
    0xA3: "FF 81 89 8D 8D 89 81 FF",  # check box, small triangle
    0xA4: "FC 86 86 86 86 FE 7E 00",  # small check box with a shadow
    0xA5: "FC 86 B6 B6 86 FE 7E 00",  # the same, filled
    0xA6: "06 0E FE FE FE 0E 06 00",  # loudspeaker
    0xA7: "00 70 FE 82 82 82 FE 00",  # folder
    0xA8: "F1 5B 55 00 00 00 00 00",  # TM
    0xA9: "1F 11 11 11 33 77 66 00",  # two joined notes
    0xAB: "04 0C 1C 3C 1C 0C 04 00",  # arrowhead left
    0xAC: "20 30 38 3C 38 30 20 00",  # arrowhead right
    0xD0: "00 00 00 FF 00 00 00 00",
    0xD1: "01 01 01 FF 01 01 01 01",
    0xD2: "FF FF C1 C1 C1 C1 FF FF",
    0xD3: "00 00 FF FF FF FF FF FF",
    0xDB: "FF FF FF FF FF FF FF 00",
    0xDC: "3D 3D 3D 3D 3D 3D 3D 3D",  # stripes in columns 2-5 and 7
    0xDD: "2F 2F 2F 2F 2F 2F 2F 2F",  # stripes in columns 2 and 4-7
    0xDE: "00 7F 7F 7F 7F 7F 7F 00",
    0xDF: "00 FF FF FF FF FF FF 00",
    0xF8: "60 90 90 60 00 00 00 00",  # degree ring
    0xF9: "00 00 00 3C 00 00 00 00",  # short dash
    0xFB: "42 BD 81 A5 81 A5 99 81",  # face with a mouth, open at the bottom
    0xFC: "FF FE FC F8 F0 E0 C0 80",  # triangle in the top-left corner
    0xFD: "00 38 38 38 38 38 00 00",
    0xFE: "00 10 10 10 10 10 00 00",
}

# The accented letters, redrawn: lowercase letters keep their body in rows
# 2-6 under a two-row accent; capitals are squeezed into rows 1-6 under a
# one-row accent.
ACCENTED = {
    0x80: "3C 66 C0 C0 66 3C 18 30",  # C cedilla
    0x81: "6C 00 CC CC CC CC 76 00",  # u diaeresis
    0x82: "0C 18 7C C6 FE C0 7C 00",  # e acute
    0x83: "38 6C 78 0C 7C CC 76 00",  # a circumflex
    0x84: "6C 00 78 0C 7C CC 76 00",  # a diaeresis
    0x85: "30 18 78 0C 7C CC 76 00",  # a grave
    0x86: "38 28 78 0C 7C CC 76 00",  # a ring
    0x87: "00 00 7C C6 C0 7C 18 30",  # c cedilla
    0x88: "38 6C 7C C6 FE C0 7C 00",  # e circumflex
    0x89: "6C 00 7C C6 FE C0 7C 00",  # e diaeresis
    0x8A: "30 18 7C C6 FE C0 7C 00",  # e grave
    0x8B: "6C 00 38 18 18 18 3C 00",  # i diaeresis
    0x8C: "38 6C 38 18 18 18 3C 00",  # i circumflex
    0x8D: "30 18 38 18 18 18 3C 00",  # i grave
    0x8E: "6C 38 6C C6 FE C6 C6 00",  # A diaeresis
    0x8F: "38 6C 38 6C C6 FE C6 00",  # A ring
    0x90: "0C FE 62 68 78 62 FE 00",  # E acute
    0x91: "00 00 6C 12 7E 90 6E 00",  # ae
    0x92: "3E 68 C8 FE C8 C8 CE 00",  # AE
    0x93: "38 6C 7C C6 C6 C6 7C 00",  # o circumflex
    0x94: "6C 00 7C C6 C6 C6 7C 00",  # o diaeresis
    0x95: "30 18 7C C6 C6 C6 7C 00",  # o grave
    0x96: "38 6C CC CC CC CC 76 00",  # u circumflex
    0x97: "30 18 CC CC CC CC 76 00",  # u grave
    0x98: "6C 00 C6 C6 C6 7E 06 FC",  # y diaeresis
    0x99: "6C 7C C6 C6 C6 C6 7C 00",  # O diaeresis
    0x9A: "6C C6 C6 C6 C6 C6 7C 00",  # U diaeresis
}


def builtin_glyphs(rom):
    font = [list(rom[c]) + [0] * 8 for c in range(256)]
    for table in (ACCENTED, DRAWN, EXACT):
        for code, text in table.items():
            font[code] = rows(text) + [0] * 8
    # Shades: the pattern runs on through rows 8-15.
    for code in (0xB0, 0xB1, 0xB2):
        font[code] = rom[code] + rom[code]
    font[0xB4] = bars(0, 7)
    for i, code in enumerate(range(0xB5, 0xB9)):  # bars ending at row 3
        font[code] = bars(3 - i, 3)
    for i, code in enumerate(range(0xB9, 0xBD)):  # bars starting at row 5
        font[code] = bars(5, 5 + i)
    for code in (0xBD, 0xBE, 0xBF, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA):
        font[code] = [0] * 16
    for i in range(8):
        font[0xE0 + i] = bars(7 - i, 7)  # growing from the bottom
        font[0xE8 + i] = bars(0, i)  # growing from the top
        font[0xF0 + i] = [0x7F if r == 7 - i else 0 for r in range(16)]
    for code, glyph in enumerate(font):
        assert len(glyph) == 16 and all(0 <= b <= 0xFF for b in glyph), hex(code)
    return font


def byte_lines(values, per_line, indent="    "):
    out = []
    for i in range(0, len(values), per_line):
        out.append(indent + ", ".join(f"0x{v:02X}" for v in values[i:i + per_line]) + ",")
    return "\n".join(out)


HEADER = "// Written by scripts/make-fonts.py from Debian's console-data fonts; do not edit.\n"


def write_rom(rom, path):
    body = []
    for code, glyph in enumerate(rom):
        body.append(f"    {', '.join(f'0x{b:02X}' for b in glyph)},  // 0x{code:02X}")
    chars = []
    for i in range(0, 256, 8):
        chars.append("    " + ", ".join(f"0x{ord(c):04X}" for c in CP437[i:i + 8]) + ",")
    path.write_text(
        HEADER
        + '#include "platform/pc/rom_font.h"\n\nnamespace fmdeck {\n\n'
        + "const std::array<uint8_t, 256 * rom_font_height> rom_font_8x8 = {\n"
        + "\n".join(body)
        + "\n};\n\n// clang-format off\nconst std::array<char32_t, 256> cp437_unicode = {\n"
        + "\n".join(chars)
        + "\n};\n// clang-format on\n\n}  // namespace fmdeck\n",
        encoding="utf-8",
    )


def write_builtin(font, path):
    body = []
    for code, glyph in enumerate(font):
        body.append(f"    {', '.join(f'0x{b:02X}' for b in glyph)},  // 0x{code:02X}")
    path.write_text(
        HEADER
        + '#include "ui/builtin_font.h"\n\nnamespace fmdeck {\n\n'
        + "// clang-format off\nconst std::array<uint8_t, 4096> builtinFont = {\n"
        + "\n".join(body)
        + "\n};\n// clang-format on\n\n}  // namespace fmdeck\n",
        encoding="utf-8",
    )


def main():
    fonts_dir = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "/usr/share/consolefonts")
    rom = rom_glyphs(fonts_dir)
    write_rom(rom, ROOT / "src/platform/pc/rom_font.cpp")
    write_builtin(builtin_glyphs(rom), ROOT / "src/ui/builtin_font.cpp")


if __name__ == "__main__":
    main()
