#!/usr/bin/env python3
"""The player's picture mode in real terminals under Xvfb: Debian's xterm
as a VT340 (its sixel graphics) with 256 colour registers, and where they
are installed mlterm (sixel) and kitty (its own graphics protocol). fmdeck
finds out by itself what each terminal shows; its idle screen is
photographed from the X server (xwd), scaled back to 720x400 pixel by
pixel and compared with --snapshot of the same screen. Sixel gives colour
levels in percent, so a level may come back 2 off its 8-bit value; nothing
else may differ.

Usage: terminal_pictures_test.py BUILD_DIR    (exits 77, skipped, without
       xterm, Xvfb or xwd)
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import e2e_rig
import vga_picture

SCREEN = "1400x1000x24"


def terminal_command(terminal, command):
    """The terminal running `command`, at the top left of the screen, on black.
    Each is large enough for a 4:3 area of at least 720x540 pixels."""
    if terminal == "xterm":
        # A 6x13 font: 130x46 cells are 780x598 pixels; the picture leaves
        # the last row free, so its area is 780x585.
        return ["xterm", "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256", "-fn", "6x13",
                "-b", "0", "-bw", "0", "-geometry", "130x46+0+0", "-bg", "black",
                "-fg", "white", "-e"] + command
    if terminal == "mlterm":
        return ["mlterm", "-g", "100x44+0+0", "-O", "none", "-b", "black", "-f", "white",
                "-e"] + command
    return ["kitty", "--config", "NONE", "-o", "initial_window_width=900",
            "-o", "initial_window_height=700", "-o", "remember_window_size=no",
            "-o", "background=#000000", "-o", "window_padding_width=0"] + command


TOLERANCE = {"xterm": 2, "mlterm": 2, "kitty": 0}


def read_xwd(path):
    """(width, height, pixel function) of an xwd dump of 24 or 32-bit pixels."""
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, _, pixmap_format, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14:17]
    colours = fields[19]
    assert pixmap_format == 2 and bits_per_pixel in (24, 32), "a ZPixmap of 24 or 32 bits expected"
    assert (red_mask, green_mask, blue_mask) == (0xFF0000, 0xFF00, 0xFF), "RGB masks expected"
    start = header_size + colours * 12
    order = "little" if byte_order == 0 else "big"
    size = bits_per_pixel // 8

    def pixel(x, y):
        at = start + y * bytes_per_line + size * x
        value = int.from_bytes(data[at:at + size], order)
        return (value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF)

    return width, height, pixel


def inside(terminal, build_dir, folder):
    """Under Xvfb: the terminal runs the player; a photograph once it stands."""
    fmdeck = os.path.join(build_dir, "src", "fmdeck")
    snapshot = os.path.join(folder, "snapshot.png")
    env = dict(os.environ, LANG="C.UTF-8", SDL_AUDIODRIVER="dummy", TERM="xterm-256color")
    env.pop("COLORTERM", None)
    process = subprocess.Popen(
        terminal_command(terminal, [fmdeck, "--ui", "terminal", "--snapshot", snapshot,
                                    "--snapshot-after", "1"]),
        env=env, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not e2e_rig.wait_for_file(snapshot, 20):
            return  # the terminal did not start
        time.sleep(1.5)  # the picture is long since on the screen
        with open(os.path.join(folder, "screen.xwd"), "wb") as out:
            subprocess.run(["xwd", "-root", "-silent"], stdout=out, check=True)
    finally:
        process.terminate()
        process.wait(timeout=10)


def compare(terminal, folder, source_dir):
    """The failures of the photograph against the snapshot."""
    snapshot = os.path.join(folder, "snapshot.png")
    shot = os.path.join(folder, "screen.xwd")
    picture = vga_picture.Picture(snapshot, source_dir)
    width, height, pixel = read_xwd(shot)

    # The picture is what is not black on the black terminal.
    xs, ys = [], []
    for y in range(0, height, 2):
        for x in range(0, width, 2):
            if pixel(x, y) != (0, 0, 0):
                xs.append(x)
                ys.append(y)
    if not xs:
        return ["the screen is black"]
    top = min(y for y in range(max(min(ys) - 2, 0), height)
              if any(pixel(x, y) != (0, 0, 0) for x in range(0, width, 2)))
    left = min(x for x in range(max(min(xs) - 2, 0), width) if pixel(x, top + 4) != (0, 0, 0))
    right = max(x for x in range(width) if pixel(x, top + 4) != (0, 0, 0)) + 1
    bottom = max(y for y in range(height) if pixel(left + 4, y) != (0, 0, 0)) + 1
    area_width, area_height = right - left, bottom - top
    print(f"{terminal}: the picture stands at ({left}, {top}), {area_width}x{area_height} pixels")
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
            if off > TOLERANCE[terminal]:
                differences.append((sx, sy, want, got))
    print(f"{terminal}: largest difference of a colour level: {largest}")
    if differences:
        failures.append(f"{len(differences)} of 288000 pixels differ, first: {differences[:5]}")
    return failures


def main():
    if len(sys.argv) > 3 and sys.argv[1] == "--inside":
        inside(sys.argv[2], sys.argv[3], sys.argv[4])
        return 0
    e2e_rig.skip_without("xterm", "xvfb-run", "xwd")
    build_dir = e2e_rig.build_dir()
    source_dir = e2e_rig.SOURCE_DIR
    failures = e2e_rig.Failures()
    for terminal in ("xterm", "mlterm", "kitty"):
        if shutil.which(terminal) is None:
            print(f"{terminal} is not installed: not tried")
            continue
        folder = tempfile.mkdtemp(prefix=f"fmdeck-{terminal}-test-")
        try:
            subprocess.run(e2e_rig.under_xvfb([sys.executable, os.path.abspath(__file__),
                                               "--inside", terminal, build_dir, folder],
                                              screen=SCREEN), check=True, timeout=60)
            if not os.path.exists(os.path.join(folder, "screen.xwd")):
                if terminal == "xterm":
                    failures.append("xterm: no photograph of the screen")
                else:
                    print(f"{terminal} did not start here: not tried")
                continue
            failures += [f"{terminal}: {failure}" for failure in compare(terminal, folder,
                                                                        source_dir)]
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
