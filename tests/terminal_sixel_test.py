#!/usr/bin/env python3
"""The player's picture mode in a real sixel terminal: Debian's xterm as a
VT340 (its sixel graphics) with 256 colour registers, under Xvfb. fmdeck
finds out by itself that xterm shows sixel images; its idle screen is
photographed from the X server (xwd) and scaled back to 720x400, pixel by
pixel, and compared with --snapshot of the same screen. Sixel gives colour
levels in percent, so a level may come back 2 off its 8-bit value; nothing
else may differ.

Usage: terminal_sixel_test.py BUILD_DIR    (exits 77, skipped, without
       xterm, Xvfb or xwd)
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import vga_picture

SKIP = 77
# A 6x13 font: 130x46 cells are 780x598 pixels; the picture leaves the last
# row free, so its 4:3 area is 780x585, every picture pixel at least one
# screen pixel wide and tall.
COLUMNS, ROWS = 130, 46
TOLERANCE = 2


def read_xwd(path):
    """(width, height, pixel function) of a 24/32-bit TrueColor xwd dump."""
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, _, pixmap_format, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14:17]
    colours = fields[19]
    assert pixmap_format == 2 and bits_per_pixel == 32, "a ZPixmap of 32-bit pixels expected"
    assert (red_mask, green_mask, blue_mask) == (0xFF0000, 0xFF00, 0xFF), "RGB masks expected"
    start = header_size + colours * 12
    order = "little" if byte_order == 0 else "big"

    def pixel(x, y):
        at = start + y * bytes_per_line + 4 * x
        value = int.from_bytes(data[at:at + 4], order)
        return (value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF)

    return width, height, pixel


def inside(build_dir, folder):
    """Under Xvfb: xterm runs the player; a photograph once it stands."""
    fmdeck = os.path.join(build_dir, "src", "fmdeck")
    snapshot = os.path.join(folder, "snapshot.png")
    env = dict(os.environ, LANG="C.UTF-8", SDL_AUDIODRIVER="dummy", TERM="xterm-256color")
    env.pop("COLORTERM", None)
    xterm = subprocess.Popen(
        ["xterm", "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256", "-fn", "6x13",
         "-b", "0", "-bw", "0", "-geometry", f"{COLUMNS}x{ROWS}+0+0", "-bg", "black",
         "-fg", "white", "-e", fmdeck, "--ui", "terminal", "--snapshot", snapshot,
         "--snapshot-after", "1"], env=env, cwd=folder)
    try:
        deadline = time.monotonic() + 20
        while not os.path.exists(snapshot) and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(1.5)  # the picture is long since on the screen
        with open(os.path.join(folder, "screen.xwd"), "wb") as out:
            subprocess.run(["xwd", "-root", "-silent"], stdout=out, check=True)
    finally:
        xterm.terminate()
        xterm.wait(timeout=10)


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--inside":
        inside(sys.argv[2], sys.argv[3])
        return 0
    missing = [tool for tool in ("xterm", "xvfb-run", "xwd") if shutil.which(tool) is None]
    if missing:
        print(f"{', '.join(missing)} not installed: skipped")
        return SKIP
    build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    source_dir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = tempfile.mkdtemp(prefix="fmdeck-sixel-test-")
    try:
        subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 800x640x24", sys.executable,
                        os.path.abspath(__file__), "--inside", build_dir, folder],
                       check=True, timeout=60)
        snapshot = os.path.join(folder, "snapshot.png")
        shot = os.path.join(folder, "screen.xwd")
        if not os.path.exists(snapshot) or not os.path.exists(shot):
            print("FAILED: no snapshot or no photograph of the screen")
            return 1
        picture = vga_picture.Picture(snapshot, source_dir)
        width, height, pixel = read_xwd(shot)

        # The picture is what is not black on the black terminal.
        xs, ys = [], []
        for y in range(0, height):
            for x in range(0, width, 3):
                if pixel(x, y) != (0, 0, 0):
                    xs.append(x)
                    ys.append(y)
        left, top = min(xs), min(ys)
        right = max(x for x in range(width) if pixel(x, top) != (0, 0, 0)) + 1
        bottom = max(ys) + 1
        area_width, area_height = right - left, bottom - top
        print(f"the picture stands at ({left}, {top}), {area_width}x{area_height} pixels")
        failures = []
        if abs(area_width * 3 - area_height * 4) > 4:
            failures.append(f"the picture is {area_width}x{area_height}, not 4:3")

        # Each picture pixel read at the centre of the screen pixels it covers.
        differences, largest = [], 0
        for sy in range(400):
            y = top + (2 * sy + 1) * area_height // 800
            for sx in range(720):
                x = left + (2 * sx + 1) * area_width // 1440
                want = vga_picture.pixel(picture.rows, sx, sy)
                got = pixel(x, y)
                off = max(abs(a - b) for a, b in zip(want, got))
                largest = max(largest, off)
                if off > TOLERANCE:
                    differences.append((sx, sy, want, got))
        print(f"largest difference of a colour level: {largest}")
        if differences:
            failures.append(f"{len(differences)} of 288000 pixels differ, first: {differences[:5]}")
        for failure in failures:
            print("FAILED:", failure)
        return 1 if failures else 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
