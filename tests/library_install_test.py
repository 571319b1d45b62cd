#!/usr/bin/env python3
"""libfmdeck as a user gets it: installed with `cmake --install` into a
temporary prefix, a C99 program built against it through pkg-config opens a
demo song from memory and renders 10 seconds, which must be the samples of
`fmdeck --render` of the same song at the same rate. The shared library
exports the fmdeck_ functions and nothing else, under its versioned SONAME.

Usage: library_install_test.py BUILD_DIR   (exits 77, skipped, in a build
without the shared library, or without cc, pkg-config or nm)
"""
import glob
import os
import subprocess
import sys
import tempfile
import wave

import e2e_rig

HERE = os.path.dirname(os.path.abspath(__file__))
SECONDS = 10


def wav_frames(path):
    with wave.open(path) as w:
        return w.getframerate(), w.readframes(w.getnframes())


def main():
    build = e2e_rig.build_dir()
    if not glob.glob(os.path.join(build, "src", "library", "libfmdeck.so*")):
        e2e_rig.skip("no shared library in this build")
    e2e_rig.skip_without("cc", "pkg-config", "nm", "readelf")
    failures = e2e_rig.Failures()
    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, "prefix")
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        pcs = glob.glob(os.path.join(prefix, "**", "fmdeck.pc"), recursive=True)
        libs = glob.glob(os.path.join(prefix, "**", "libfmdeck.so.0"), recursive=True)
        plugins = glob.glob(os.path.join(prefix, "**", "gstreamer-1.0", "libgstfmdeck.so"),
                            recursive=True)
        assert len(pcs) == 1 and len(libs) == 1, (pcs, libs)
        if not plugins and os.path.exists(os.path.join(build, "gst", "libgstfmdeck.so")):
            failures.append("the GStreamer plugin is not installed")

        # The ABI: only fmdeck_ functions, and the SONAME.
        nm = subprocess.run(["nm", "-D", "--defined-only", libs[0]], capture_output=True,
                            text=True, check=True).stdout.split("\n")
        exported = [line.split()[-1].split("@")[0] for line in nm if line.strip()]
        exported = [name for name in exported if name != "FMDECK_0"]  # the version node
        strays = [name for name in exported if not name.startswith("fmdeck_")]
        if strays or "fmdeck_open_memory" not in exported:
            failures.append(f"exported symbols: {strays or exported}")
        dynamic = subprocess.run(["readelf", "-d", libs[0]], capture_output=True, text=True,
                                 check=True).stdout
        if "Library soname: [libfmdeck.so.0]" not in dynamic:
            failures.append("SONAME is not libfmdeck.so.0")
        if "SDL" in dynamic:
            failures.append("the library needs SDL")

        env = dict(os.environ, PKG_CONFIG_PATH=os.path.dirname(pcs[0]))
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "fmdeck"], env=env,
                               capture_output=True, text=True, check=True).stdout.split()
        program = os.path.join(tmp, "library_c_test")
        subprocess.run(["cc", "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror",
                        os.path.join(HERE, "library_c_test.c"), "-o", program] + flags,
                       check=True)
        run_env = dict(os.environ, LD_LIBRARY_PATH=os.path.dirname(libs[0]))
        fmdeck = os.path.join(prefix, "bin", "fmdeck")
        for song in sorted(glob.glob(os.path.join(build, "demo", "*.sop"))):
            for rate in (44100, 49716):
                raw = os.path.join(tmp, "lib.raw")
                got = subprocess.run([program, song, str(rate), str(SECONDS), raw],
                                     env=run_env, capture_output=True, text=True)
                if got.returncode != 0:
                    failures.append(f"{song} at {rate}: {got.stderr.strip()}")
                    continue
                # The program's render, a little longer so that its end
                # (the resampler's flush) lies past what is compared.
                ref = os.path.join(tmp, "ref.wav")
                subprocess.run([fmdeck, "--render", ref, "--rate", str(rate), "--seconds",
                                str(SECONDS + 1), song], check=True, env=run_env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                _, expected = wav_frames(ref)
                with open(raw, "rb") as f:
                    frames = f.read()
                if len(frames) != 4 * rate * SECONDS:
                    failures.append(f"{song} at {rate}: {len(frames) // 4} frames")
                elif frames != expected[:len(frames)]:
                    failures.append(f"{song} at {rate}: the samples differ from fmdeck --render")
                if "title=" not in got.stdout or "pass_seconds=-" in got.stdout:
                    failures.append(f"{song}: {got.stdout}")
                print(os.path.basename(song), rate, got.stdout.replace("\n", " "))
    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
