#!/usr/bin/env python3
"""The window display on a real X server (Xvfb): the screentest tool opens its
window, presents one frame and writes the window's pixels to a PNG file. The
picture must fill a 4:3 window and sit in the middle of a wider one with
black bars beside it.

Usage: screen_window_test.py BUILD_DIR    (exits 77, skipped, without xvfb-run)
"""
import os
import shutil
import subprocess
import sys
import tempfile

from vga_picture import pixel, read_png

SKIP = 77


def main():
    if shutil.which("xvfb-run") is None:
        print("xvfb-run is not installed: skipped")
        return SKIP
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "build"
    tool = os.path.join(build_dir, "src", "screentest")
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for size, expect_bars in [("960x720", False), ("1200x600", True)]:
            capture = os.path.join(folder, f"window-{size}.png")
            env = {k: v for k, v in os.environ.items() if k != "SDL_VIDEODRIVER"}
            # On a real display SDL loads X, D-Bus and GL libraries that keep
            # memory to the end; in a sanitizer build their leaks are not ours
            # (the in-process window tests check ours, on the dummy driver).
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
            result = subprocess.run(
                ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", tool, "--ui", "window",
                 "--frames", "1", "--window-size", size, "--window-capture", capture],
                env=env, capture_output=True, text=True, timeout=60)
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
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
