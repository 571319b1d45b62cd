#!/usr/bin/env python3
"""Resampled renders against a very-high-quality linear-phase resample: the
demo songs and the dense song at 44100 and 48000 Hz must come within 60 dB
(signal to noise, no lag) of sox's `rate -v -s` of the chip's own frames.

Usage: render_snr_test.py BUILD_DIR    (exits 77, skipped, without sox or
in a sanitizer build, where the renders take too long: the sums are the
same integer arithmetic in every build)
"""
import os
import subprocess
import sys

import e2e_rig

MIN_SNR_DB = 60


def main():
    build = e2e_rig.build_dir()
    if e2e_rig.sanitized(build):
        e2e_rig.skip("a sanitizer build renders too slowly for this")
    e2e_rig.skip_without("sox")
    if not os.path.exists(os.path.join(build, "demo", "harbour-lights.sop")):
        e2e_rig.skip("the demo songs are not built")
    script = os.path.join(e2e_rig.SOURCE_DIR, "scripts", "render-snr")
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
