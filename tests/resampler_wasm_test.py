#!/usr/bin/env python3
"""The render resampler gives the same frames in WebAssembly as natively: the
resample tool is built with emscripten (with and without its vector
instructions), run under Node on full-scale noise and runs of the extremes,
and its output set against the native tool's, byte for byte, at 44100 and
48000 Hz and at an odd rate.

Usage: resampler_wasm_test.py BUILD_DIR    (exits 77, skipped, without em++
or node)
"""
import os
import random
import struct
import subprocess
import sys
import tempfile

import e2e_rig

SOURCE = e2e_rig.SOURCE_DIR
RATES = (44100, 48000, 32123)


def main():
    build = e2e_rig.build_dir()
    native = os.path.join(build, "src", "resample")
    e2e_rig.skip_without("em++", "node")
    if not os.access(native, os.X_OK):
        print("FAIL: no native resample tool at %s" % native)
        return 1
    with tempfile.TemporaryDirectory(prefix="fmdeck-resampler-wasm-") as work:
        sources = [os.path.join(SOURCE, "src", "tools", "resample.cpp"),
                   os.path.join(SOURCE, "src", "platform", "formats", "render_resampler.cpp")]
        programs = {}
        for name, flags in (("wasm", []), ("wasm-simd128", ["-msimd128"])):
            objects = []
            for source in sources:
                obj = os.path.join(work, "%s-%s.o" % (name, os.path.basename(source)))
                subprocess.run(["em++", "-O2", "-std=c++20", "-I", os.path.join(SOURCE, "src"),
                                *flags, "-c", source, "-o", obj], check=True)
                objects.append(obj)
            program = os.path.join(work, name + ".js")
            subprocess.run(["em++", "-O0", *flags, *objects, "-sENVIRONMENT=node", "-sWASM_ASYNC_COMPILATION=0",
                            "-sNODERAWFS=1", "-sALLOW_MEMORY_GROWTH=1", "-sEXIT_RUNTIME=1",
                            "-o", program], check=True)
            programs[name] = ["node", program]

        rng = random.Random(16)
        samples = []
        for block in range(40):
            kind = block % 4
            for _ in range(2000):
                if kind == 0:
                    samples.append(rng.randint(-32768, 32767))
                elif kind == 1:
                    samples.append(32767 if len(samples) % 4 < 2 else -32768)
                elif kind == 2:
                    samples.append(rng.choice((32767, -32768)))
                else:
                    samples.append(-32768)
        noise = os.path.join(work, "noise.s16")
        with open(noise, "wb") as f:
            f.write(struct.pack("<%dh" % len(samples), *samples))

        failed = False
        for rate in RATES:
            expected = os.path.join(work, "native-%d.s16" % rate)
            subprocess.run([native, noise, expected, str(rate)], check=True)
            with open(expected, "rb") as f:
                native_bytes = f.read()
            for name, program in programs.items():
                out = os.path.join(work, "%s-%d.s16" % (name, rate))
                subprocess.run([*program, noise, out, str(rate)], check=True)
                with open(out, "rb") as f:
                    same = f.read() == native_bytes
                print("%-13s %6d Hz: %s" % (name, rate, "the same" if same else "DIFFERENT"))
                failed |= not same
    if failed:
        print("FAIL")
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
