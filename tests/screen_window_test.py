#!/usr/bin/env python3
"""The window display on a real X server (Xvfb): the screentest tool opens its
window, presents one frame and writes the window's pixels to a PNG file. The
picture must fill a 4:3 window and sit in the middle of a wider one with
black bars beside it.

Usage: screen_window_test.py BUILD_DIR    (exits 77, skipped, without xvfb-run)
"""
import os
import subprocess
import sys
import tempfile

import e2e_rig
from vga_picture import pixel, read_png


def main():
    e2e_rig.skip_without("xvfb-run")
    tool = os.path.join(e2e_rig.build_dir(), "src", "screentest")
    failures = e2e_rig.Failures()
    with tempfile.TemporaryDirectory() as folder:
        for size, expect_bars in [("960x720", False), ("1200x600", True)]:
            capture = os.path.join(folder, f"window-{size}.png")
            # (The in-process window tests check the program's own leaks, on
            # SDL's dummy driver.)
            result = subprocess.run(
                e2e_rig.under_xvfb([tool, "--ui", "window", "--frames", "1", "--window-size",
                                    size, "--window-capture", capture], screen="1600x1000x24"),
                env=e2e_rig.window_environment(), capture_output=True, text=True, timeout=60)
            if result.returncode != 0 or not os.path.exists(capture):
                failures.append(f"{size}: the tool failed: {result.stderr.strip()}")
                continue
            width, height, rows = read_png(capture)
            if f"{width}x{height}" != size:
                failures.append(f"{size}: the capture is {width}x{height}")
                continue
            # The title row: navy background across the picture's top.
            left = (width - height * 4 // 3) // 2 if expect_bars else 0
            if expect_bars and pixel(rows, left // 2, height // 2) != (0, 0, 0):
                failures.append(f"{size}: no black bar left of the picture")
            if pixel(rows, left + 2, 2) != (0, 0, 65):
                failures.append(f"{size}: the title row is {pixel(rows, left + 2, 2)}, not navy")
            if pixel(rows, width // 2, height // 2) == (0, 0, 0):
                failures.append(f"{size}: nothing in the middle of the window")
    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
