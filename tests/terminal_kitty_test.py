#!/usr/bin/env python3
"""The player's picture mode in kitty's graphics protocol, read as a
terminal reads it: fmdeck runs on a pseudo-terminal of 100x40 cells of
10x20 pixels with --terminal-picture kitty; every image it sends (base64
chunks of a PNG file, placed at the cursor's cell) is decoded and painted
where the terminal would paint it, and the screen so painted, scaled back to
720x400, must be --snapshot of the same screen to the pixel. Images that
newer ones cover must be deleted, and all of them when the player quits.

Usage: terminal_kitty_test.py BUILD_DIR
"""
import base64
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

import e2e_rig
import vga_picture

COLUMNS, ROWS, CELL_WIDTH, CELL_HEIGHT = 100, 40, 10, 20
WIDTH, HEIGHT = COLUMNS * CELL_WIDTH, ROWS * CELL_HEIGHT
COMMAND = re.compile(rb"\x1b\[(\d+);(\d+)H|\x1b_G([^;\x1b]*)(?:;([^\x1b]*))?\x1b\\")
UNPAINTED = (1, 2, 3)


def run_player(fmdeck, folder):
    """Everything the player sends to its terminal, from start to quit."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, WIDTH, HEIGHT))
    env = dict(os.environ, LANG="C.UTF-8", TERM="xterm-kitty", SDL_AUDIODRIVER="dummy")
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "COLORTERM"):
        env.pop(name, None)
    snapshot = os.path.join(folder, "snapshot.png")

    def controlling_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    player = subprocess.Popen([fmdeck, "--ui", "terminal", "--terminal-picture", "kitty",
                               "--snapshot", snapshot, "--snapshot-after", "1"],
                              stdin=slave, stdout=slave, stderr=slave, env=env, cwd=folder,
                              preexec_fn=controlling_terminal)
    os.close(slave)
    sent = b""

    def read_for(seconds):
        nonlocal sent
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    sent += os.read(master, 65536)
                except OSError:  # the far side closed
                    return False
        return True

    try:
        deadline = time.monotonic() + 20
        while not os.path.exists(snapshot) and time.monotonic() < deadline:
            read_for(0.1)
        read_for(1.0)
        os.write(master, b"\x1bx")  # Alt+X
        while read_for(0.2) and player.poll() is None:
            pass
        read_for(0.2)
        player.wait(timeout=10)
    finally:
        if player.poll() is None:
            player.send_signal(signal.SIGKILL)
            player.wait()
        os.close(master)
    return sent, snapshot


def main():
    fmdeck = os.path.join(e2e_rig.build_dir(), "src", "fmdeck")
    folder = tempfile.mkdtemp(prefix="fmdeck-kitty-test-")
    failures = e2e_rig.Failures()
    try:
        sent, snapshot_path = run_player(fmdeck, folder)
        canvas = [[UNPAINTED] * WIDTH for _ in range(HEIGHT)]
        images = {}       # id: the cells it covers
        top = {}          # cell: the id painted there last
        row = column = 0
        pending_keys, pending = None, b""
        at_quit = None    # the canvas when the images were all deleted
        painted = 0
        for match in COMMAND.finditer(sent):
            if match.group(1):
                row, column = int(match.group(1)) - 1, int(match.group(2)) - 1
                continue
            keys = dict(pair.split(b"=", 1) for pair in match.group(3).split(b",") if pair)
            payload = match.group(4) or b""
            if keys.get(b"a") == b"q":
                continue  # the question whether kitty's graphics are there
            if keys.get(b"a") == b"d":
                if keys[b"d"] == b"A":
                    if painted:
                        at_quit = [line[:] for line in canvas]
                    images.clear()
                    top.clear()
                else:
                    ident = int(keys[b"i"])
                    if any(top.get(cell) == ident for cell in images.get(ident, ())):
                        failures.append(f"image {ident} deleted while it still shows")
                    images.pop(ident, None)
                continue
            if b"a" in keys:
                if keys.get(b"q") != b"2" or keys.get(b"C") != b"1" or keys.get(b"f") != b"100":
                    failures.append(f"an image sent with {match.group(3)!r}")
                pending_keys, pending = keys, b""
            pending += payload
            if keys.get(b"m") == b"1":
                continue
            width, height, pixels = vga_picture.decode_png(base64.b64decode(pending))
            ident = int(pending_keys[b"i"])
            x0, y0 = column * CELL_WIDTH, row * CELL_HEIGHT
            for y in range(height):
                for x in range(width):
                    canvas[y0 + y][x0 + x] = tuple(pixels[y][3 * x:3 * x + 3])
            cells = {(row + r) * COLUMNS + column + c
                     for r in range(-(-height // CELL_HEIGHT)) for c in range(-(-width // CELL_WIDTH))}
            images[ident] = cells
            for cell in cells:
                top[cell] = ident
            painted += 1

        print(f"{len(sent)} bytes sent, {painted} images")
        if at_quit is None:
            failures.append("the images are not deleted when the player quits")
            at_quit = canvas
        if b"GoodBye" not in sent:
            failures.append("no exit text after the player screen")

        # The picture takes the 38 rows that its 4:3 area of the full width
        # needs (1000x750 in 1000x760, 5 rows of black above and below), and
        # leaves the last two to the host's lines; each picture pixel is
        # read at the centre of its screen pixels.
        picture = vga_picture.Picture(snapshot_path, e2e_rig.SOURCE_DIR)
        area_x, area_y, area_width, area_height = 0, 5, 1000, 750
        for y in list(range(area_y)) + list(range(area_y + area_height, 38 * CELL_HEIGHT)):
            if any(pixel != (0, 0, 0) for pixel in at_quit[y]):
                failures.append(f"row {y} of the bars is not black")
                break
        differences = []
        for sy in range(400):
            y = area_y + (2 * sy + 1) * area_height // 800
            for sx in range(720):
                x = area_x + (2 * sx + 1) * area_width // 1440
                want = vga_picture.pixel(picture.rows, sx, sy)
                if at_quit[y][x] != want:
                    differences.append((sx, sy, want, at_quit[y][x]))
        if differences:
            failures.append(f"{len(differences)} of 288000 pixels differ, first: {differences[:5]}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
