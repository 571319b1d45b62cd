#!/usr/bin/env python3
"""Resampled renders against a very-high-quality linear-phase resample: the
demo songs and the dense song at 44100 and 48000 Hz must come within 60 dB
(signal to noise, no lag) of sox's `rate -v -s` of the chip's own frames.

Usage: render_snr_test.py BUILD_DIR    (exits 77, skipped, without sox or
in a sanitizer build, where the renders take too long: the sums are the
same integer arithmetic in every build)
"""
import os
import shutil
import subprocess
import sys

SKIP = 77
MIN_SNR_DB = 60


def sanitized(build):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            return any(line.strip() == "FMDECK_SANITIZE:BOOL=ON" for line in cache)
    except OSError:
        return False


def main():
    build = sys.argv[1]
    if sanitized(build):
        print("a sanitizer build renders too slowly for this: skipped")
        return SKIP
    if shutil.which("sox") is None:
        print("sox is not installed: skipped")
        return SKIP
    if not os.path.exists(os.path.join(build, "demo", "harbour-lights.sop")):
        print("the demo songs are not built: skipped")
        return SKIP
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "render-snr")
    result = subprocess.run([sys.executable, script, build, "--min-snr", str(MIN_SNR_DB)],
                            capture_output=True, text=True, timeout=110)
    sys.stdout.write(result.stdout)
    sys.stderr.write(result.stderr)
    rows = [line for line in result.stdout.splitlines()[1:] if line.strip()]
    if len(rows) < 6:
        print("FAIL: expected three songs at two rates, got %d renders" % len(rows))
        return 1
    if result.returncode != 0:
        print("FAIL: render-snr exited with %d" % result.returncode)
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
