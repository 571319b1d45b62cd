"""Reading the player's screen back from a picture of it: the PNG files that
the window's snapshot writes (720x400 pixels, 9x8 cells), checked cell by
cell against the characters and colours expected there.
"""
import os
import re
import struct
import zlib

CELL_WIDTH, CELL_HEIGHT = 9, 8

# The program's 16 text colours as 6-bit DAC levels.
PALETTE_6BIT = [
    (0, 0, 0), (0, 0, 16), (43, 39, 63), (10, 15, 20), (45, 62, 48), (31, 39, 36),
    (25, 25, 30), (30, 30, 36), (19, 19, 26), (63, 59, 36), (51, 47, 36), (38, 35, 36),
    (22, 19, 35), (35, 19, 27), (39, 39, 45), (57, 57, 63),
]
PALETTE = [tuple((v * 255 + 31) // 63 for v in rgb) for rgb in PALETTE_6BIT]


def read_png(path):
    """(width, height, rows of RGB bytes) of an 8-bit RGB or RGBA PNG file (the
    alpha, of a canvas's picture, is dropped), or one with a palette."""
    return decode_png(open(path, "rb").read())


def decode_png(data):
    """(width, height, rows of RGB bytes) of a PNG: 8-bit RGB or RGBA (the
    alpha dropped), or a palette of 1, 2, 4 or 8 bits an index."""
    pos, idat, palette = 8, b"", b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", chunk[:10])
            assert (colour in (2, 6) and depth == 8) or colour == 3, \
                "8-bit RGB, RGBA or a palette expected"
        elif kind == b"PLTE":
            palette = chunk
        elif kind == b"IDAT":
            idat += chunk
    step = {2: 3, 6: 4}.get(colour, 1)  # bytes a pixel, for the filters
    stride = width * step if colour != 3 else (width * depth + 7) // 8
    raw, rows, previous = zlib.decompress(idat), [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - step] if x >= step else 0
            b = previous[x]
            c = previous[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = line
        if colour == 3:
            rgb = bytearray()
            for x in range(width):
                bit = x * depth
                index = line[bit // 8] >> (8 - depth - bit % 8) & ((1 << depth) - 1)
                rgb += palette[3 * index:3 * index + 3]
            rows.append(rgb)
        elif colour == 6:
            rows.append(bytearray(b for i, b in enumerate(line) if i % 4 != 3))
        else:
            rows.append(line)
    return width, height, rows


def pixel(rows, x, y):
    return tuple(rows[y][3 * x:3 * x + 3])


def builtin_font(source_dir):
    """The program's 256 glyphs, 16 bytes each, from its source."""
    text = open(os.path.join(source_dir, "src", "ui", "builtin_font.cpp")).read()
    table = text[text.index("{"):text.index("};")]
    values = [int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]{2})\b", re.sub(r"//.*", "", table))]
    assert len(values) == 4096, len(values)
    return values


class Picture:
    """A 720x400 picture of the text screen."""

    def __init__(self, path, source_dir):
        self.width, self.height, self.rows = read_png(path)
        assert (self.width, self.height) == (720, 400), (self.width, self.height)
        self.font = builtin_font(source_dir)

    def cell_matches(self, x, y, character, attribute):
        """True when cell (x, y) shows the character in the attribute's colours,
        with the ninth column as the VGA draws it."""
        fg, bg = PALETTE[attribute & 15], PALETTE[attribute >> 4]
        for row in range(CELL_HEIGHT):
            bits = self.font[character * 16 + row]
            for column in range(CELL_WIDTH):
                if column < 8:
                    ink = bits & (0x80 >> column)
                else:
                    ink = 0xC0 <= character <= 0xDF and bits & 1
                want = fg if ink else bg
                if pixel(self.rows, x * CELL_WIDTH + column, y * CELL_HEIGHT + row) != want:
                    return False
        return True

    def text_matches(self, x, y, text, attribute):
        """The cells that the first mismatch of text at (x, y) falls on, or None."""
        for i, character in enumerate(text.encode("latin-1")):
            if not self.cell_matches(x + i, y, character, attribute):
                return x + i
        return None
