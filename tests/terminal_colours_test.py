#!/usr/bin/env python3
"""The player's colours on terminals of 8 colours and of none, driven in tmux:
TERM=xterm, screen and linux (8 colours by terminfo, the bright ones as text
by SGR 90-97), vt100 (none) and NO_COLOR=1. Each screen is read back with
capture-pane -e and compared cell by cell with the same screen in 24-bit
colour, which shows the VGA's own colours: every text keeps a contrast of at
least the VGA's own or 4.5:1 (WCAG's ratio, with xterm's default palette);
lit and unlit meter cells differ in what is sent; the terminals without
colour get no colour sequence at all, and their meters, progress bar and
selected line read by stand-ins and attributes.

Usage: terminal_colours_test.py BUILD_DIR    (exits 77, skipped, without tmux)
"""
import os
import re
import shutil
import sys
import tempfile
import time

import e2e_rig

SGR = re.compile(r"\x1b\[([0-9;:]*)m")
# The panel's corner, and the meters' and the progress bar's cells.
X0, Y0 = 6, 8
METERS = [(x, y) for y in range(Y0 + 4, Y0 + 24) for x in range(X0 + 44, X0 + 64)]
PROGRESS = [(x, Y0 + 27) for x in range(X0 + 2, X0 + 65)]
# Colours set (39 and 49, the terminal's own colours, tmux writes itself).
COLOUR_CODES = (set(range(30, 50)) | set(range(90, 98)) | set(range(100, 108))) - {39, 49}

XTERM_16 = [0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
            0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF]
LEVELS = [0, 95, 135, 175, 215, 255]


def xterm_colour(entry):
    """xterm's default colour of a palette entry, as (r, g, b)."""
    if entry < 16:
        rgb = XTERM_16[entry]
        return (rgb >> 16, rgb >> 8 & 255, rgb & 255)
    if entry >= 232:
        grey = 8 + 10 * (entry - 232)
        return (grey, grey, grey)
    cube = entry - 16
    return (LEVELS[cube // 36], LEVELS[cube // 6 % 6], LEVELS[cube % 6])


def luminance(rgb):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(one, other):
    a, b = luminance(one), luminance(other)
    return (max(a, b) + 0.05) / (min(a, b) + 0.05)


class Cell:
    """A cell of a capture: its character, colours (None: the terminal's
    own) and attributes, and every SGR code that reached it."""

    def __init__(self, char, state, codes):
        self.char = char
        self.fg, self.bg, self.bold, self.reverse = state
        self.codes = codes

    def look(self):
        return (self.char, self.fg, self.bg, self.bold, self.reverse)

    def shown(self):
        """(foreground, background) as xterm shows them by default: black
        text on white where no colour was set, swapped in reverse video."""
        fg = self.fg if self.fg is not None else (0, 0, 0)
        bg = self.bg if self.bg is not None else (255, 255, 255)
        return (bg, fg) if self.reverse else (fg, bg)


def cells(line, codes_seen, state=(None, None, False, False)):
    """The cells of a capture-pane -e line, and the state after them (tmux
    sends a change of colours once, for all the lines that follow)."""
    out, pos = [], 0
    fg, bg, bold, reverse = state
    while pos < len(line):
        match = SGR.match(line, pos)
        if not match:
            out.append(Cell(line[pos], (fg, bg, bold, reverse), codes_seen))
            pos += 1
            continue
        codes = [int(c) for c in re.split("[;:]", match.group(1)) if c] or [0]
        i = 0
        while i < len(codes):
            code = codes[i]
            codes_seen.add(code)
            if code == 0:
                fg = bg = None
                bold = reverse = False
            elif code == 1:
                bold = True
            elif code == 22:
                bold = False
            elif code == 7:
                reverse = True
            elif code == 27:
                reverse = False
            elif 30 <= code <= 37:
                fg = xterm_colour(code - 30)
            elif 90 <= code <= 97:
                fg = xterm_colour(code - 90 + 8)
            elif 40 <= code <= 47:
                bg = xterm_colour(code - 40)
            elif 100 <= code <= 107:
                bg = xterm_colour(code - 100 + 8)
            elif code == 39:
                fg = None
            elif code == 49:
                bg = None
            elif code in (38, 48) and i + 1 < len(codes):
                if codes[i + 1] == 5 and i + 2 < len(codes):
                    colour = xterm_colour(codes[i + 2])
                    i += 2
                elif codes[i + 1] == 2 and i + 4 < len(codes):
                    colour = tuple(codes[i + 2:i + 5])
                    i += 4
                else:
                    colour = None
                if code == 38:
                    fg = colour
                else:
                    bg = colour
            i += 1
        pos = match.end()
    return out, (fg, bg, bold, reverse)


def grid(tmux):
    """The pane as rows of cells, and every SGR code in it."""
    codes = set()
    rows = []
    state = (None, None, False, False)
    for line in tmux.screen(colours=True):
        row, state = cells(line, codes, state)
        rows.append(row)
    return rows, codes


def cell_at(rows, x, y):
    return rows[y][x] if y < len(rows) and x < len(rows[y]) else None


class Player:
    """fmdeck in a shell of its own in tmux, with the given variables."""

    def __init__(self, name, variables, folder, fmdeck):
        self.tmux = e2e_rig.Tmux(name)
        self.tmux.start_shell([("LANG", "C.UTF-8"), *variables])
        self.folder, self.fmdeck = folder, fmdeck

    def start(self, song=""):
        self.tmux.send(f"cd '{self.folder}' && {self.fmdeck} {song}; echo EXITED-$?", "Enter")
        return self.tmux.wait_text("Title:")

    def quit(self):
        self.tmux.send("M-x")
        self.tmux.wait_text("EXITED-")
        self.tmux.send("clear", "Enter")
        self.tmux.wait_for(lambda lines: not any("EXITED" in line for line in lines), "clear")

    def close(self):
        self.tmux.close()


CASES = [
    ("xterm", [("TERM", "xterm")], True),
    ("screen", [("TERM", "screen")], True),
    ("linux", [("TERM", "linux")], True),
    ("vt100", [("TERM", "vt100")], False),
    ("no-color", [("TERM", "xterm-256color"), ("NO_COLOR", "1")], False),
]


def main():
    e2e_rig.skip_without("tmux")
    build_dir = e2e_rig.build_dir()
    fmdeck = os.path.join(build_dir, "src", "fmdeck")
    demo = os.path.join(build_dir, "demo", "harbour-lights.sop")
    for path in (fmdeck, demo):
        if not os.path.exists(path):
            print(f"{path} is missing")
            return 1
    folder = tempfile.mkdtemp(prefix="fmdeck-colours-test-")
    shutil.copy(demo, folder)
    failures = e2e_rig.Failures()
    check = failures.check
    players = []

    def screens(player):
        """The idle player screen, and the browser over it."""
        player.start()
        idle = grid(player.tmux)
        player.tmux.send("M-p")
        player.tmux.wait_text("Load W1M/SOP/IMS(Not Yet..)")
        time.sleep(0.3)
        browser = grid(player.tmux)
        player.tmux.send("Escape")
        player.quit()
        return idle, browser

    try:
        reference = Player("colours-reference",
                           [("TERM", "xterm-256color"), ("COLORTERM", "truecolor")],
                           folder, fmdeck)
        players.append(reference)
        vga = screens(reference)
        for name, variables, coloured in CASES:
            player = Player(f"colours-{name}", variables, folder, fmdeck)
            players.append(player)
            for (rows, codes), (vga_rows, _) in zip(screens(player), vga):
                colour_codes = sorted(codes & COLOUR_CODES)
                if not coloured:
                    check(not colour_codes and not codes & {38, 48},
                          f"{name}: colour sequences sent: {colour_codes}")
                    continue
                check(not codes & {38, 48}, f"{name}: 256 or 24-bit colours sent")
                low = []
                for y, vga_row in enumerate(vga_rows):
                    for x, original in enumerate(vga_row):
                        cell = cell_at(rows, x, y)
                        if (cell is None or cell.char == " " or original.fg is None or
                                original.bg is None or original.fg == original.bg):
                            continue
                        wanted = min(contrast(original.fg, original.bg), 4.5)
                        shown = contrast(*cell.shown())
                        if shown < wanted - 1e-6:
                            low.append(f"({x},{y}) {cell.char!r} {shown:.2f} < {wanted:.2f}")
                check(not low, f"{name}: text below its contrast: " + "; ".join(low[:5]))

            # A playing song: the meters light cells that differ from the
            # unlit ones in what is sent, and the progress bar shows both parts.
            player.start("harbour-lights.sop")
            unlit = None
            lit_seen = False
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and not lit_seen:
                rows, _ = grid(player.tmux)
                looks = [cell_at(rows, x, y) for x, y in METERS]
                if unlit is None:
                    # The last track's meter, which the song never lights.
                    unlit = cell_at(rows, METERS[-1][0], METERS[-1][1]).look()
                lit_seen = any(c is not None and c.look() != unlit for c in looks)
                time.sleep(0.1)
            check(lit_seen, f"{name}: no lit meter cell differs from an unlit one ({unlit})")
            progress = []
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                rows, _ = grid(player.tmux)
                progress = [cell_at(rows, x, y).look() for x, y in PROGRESS]
                if progress[0] != progress[-1]:
                    break
                time.sleep(0.2)
            check(progress and progress[0] != progress[-1],
                  f"{name}: the progress bar's two parts look alike: {progress[:1]}")
            if not coloured:
                check(unlit[0] in ".□∙", f"{name}: an unlit meter cell shows {unlit[0]!r}")
                check(progress[0][4] and progress[-1][0] in "░-",
                      f"{name}: progress {progress[0]} then {progress[-1]}")
                # The selected line of the browser is in reverse video.
                # (The screen's 50 rows: the host's line below names the song too.)
                player.tmux.send("M-p")
                lines = player.tmux.wait_for(
                    lambda ls: any("harbour-lig" in line for line in ls[:50]), "the browser")
                y = next(i for i, line in enumerate(lines[:50]) if "harbour-lig" in line)
                player.tmux.send("End")
                time.sleep(0.5)
                rows, _ = grid(player.tmux)
                x = lines[y].index("harbour-lig")
                check(cell_at(rows, x, y).reverse, f"{name}: the selected line is not reversed")
                x_dir = lines[y - 1].index("..") if ".." in lines[y - 1] else None
                if x_dir is not None:
                    check(not cell_at(rows, x_dir, y - 1).reverse,
                          f"{name}: an unselected line is reversed")
                player.tmux.send("Escape")
            player.quit()
    except AssertionError as error:
        failures.append(str(error))
    finally:
        for player in players:
            player.close()
        shutil.rmtree(folder, ignore_errors=True)
    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
