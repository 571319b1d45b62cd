#!/usr/bin/env python3
"""Renders of the demo songs in every format, read back by other programs as
a user's player would read them: sox decodes the WAV (16-bit, 24-bit and
float), FLAC (of a file and of a pipe) and Ogg Vorbis files to the samples
of the 16-bit WAV render, byte for byte for the lossless ones; GStreamer
decodes the Opus and MP3 files to as many frames, and finds the song's
title in each file's tags; the VGM file's GD3 tag names the title and the
system. `--info` describes the demo songs and names a malformed one, and the
seconds of one pass are those of a one-pass render; a render with --start
is the tail of the full one; the solo renders of every track add up to the
full render.

Usage: render_formats_test.py BUILD_DIR   (exits 77, skipped, without sox or
in a sanitizer build, where the renders take too long)
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import e2e_rig


def main():
    build = e2e_rig.build_dir()
    if e2e_rig.sanitized(build):
        e2e_rig.skip("a sanitizer build renders too slowly for this")
    e2e_rig.skip_without("sox")
    fmdeck = os.path.join(build, "src", "fmdeck")
    demo = os.path.join(build, "demo")
    songs = [os.path.join(demo, name) for name in ("night-drive.sop", "harbour-lights.sop")]
    if not all(os.path.exists(path) for path in [fmdeck] + songs):
        print("fmdeck or the demo songs are not built")
        return 1
    gstreamer = shutil.which("gst-launch-1.0") and shutil.which("gst-discoverer-1.0")
    failures = e2e_rig.Failures()
    tmp = tempfile.mkdtemp(prefix="fmdeck-formats-test-")

    check = failures.check

    def run(*args, **kwargs):
        return subprocess.run([fmdeck, *args], capture_output=True, timeout=60, **kwargs)

    def sox_samples(path, kind=None):
        # -D: no dither, so that a 24-bit or float file's values come out
        # as the 16-bit ones they hold.
        command = ["sox", "-D"] + (["-t", kind] if kind else []) + [path, "-t", "s16", "-"]
        decoded = subprocess.run(command, capture_output=True, timeout=60)
        check(decoded.returncode == 0, f"sox decodes {path}: {decoded.stderr!r}")
        return decoded.stdout

    def gst_frames(path):
        raw = os.path.join(tmp, "gst.raw")
        subprocess.run(["gst-launch-1.0", "-q", "filesrc", f"location={path}", "!", "decodebin",
                        "!", "audioconvert", "!", "audio/x-raw,format=S16LE,channels=2", "!",
                        "filesink", f"location={raw}"], capture_output=True, timeout=60)
        return os.path.getsize(raw) // 4 if os.path.exists(raw) else -1

    def title_tag(path):
        found = subprocess.run(["gst-discoverer-1.0", "-v", path], capture_output=True,
                               text=True, timeout=60).stdout
        for line in found.splitlines():
            if line.strip().startswith("title:"):
                return line.split(":", 1)[1].strip()
        return None

    try:
        help_text = run("--help", text=True).stdout
        writable = [name for name in ("flac", "ogg", "opus", "mp3")
                    if f"(.{name})" in help_text]
        check("flac" in writable and "ogg" in writable, "--help names what can be written")
        for song in songs:
            name = os.path.splitext(os.path.basename(song))[0]
            title = {"night-drive": "Night Drive", "harbour-lights": "Harbour Lights"}[name]
            reference = os.path.join(tmp, f"{name}.wav")
            check(run("--render", reference, song).returncode == 0, f"{name}: the WAV render")
            samples = sox_samples(reference)
            frames = len(samples) // 4
            check(frames > 44100 * 20, f"{name}: a song of seconds")

            # Lossless: the same samples, byte for byte.
            lossless = [("24.wav", ["--bits", "24"]), ("32f.wav", ["--bits", "32f"]),
                        ("16.flac", []), ("24.flac", ["--bits", "24"])]
            for suffix, options in lossless:
                path = os.path.join(tmp, f"{name}-{suffix}")
                result = run("--render", path, *options, song)
                check(result.returncode == 0, f"{name} {suffix}: {result.stderr!r}")
                check(sox_samples(path) == samples, f"{name} {suffix}: sox reads other samples")
            piped = subprocess.run(f"'{fmdeck}' --render - --format flac '{song}' | "
                                   f"sox -D -t flac - -t s16 -", shell=True,
                                   capture_output=True, timeout=60)
            check(piped.stdout == samples, f"{name}: FLAC through a pipe reads otherwise")

            # Lossy: as many frames; Vorbis decoded by sox, the rest by GStreamer.
            for kind in writable[1:]:
                path = os.path.join(tmp, f"{name}.{kind}")
                result = run("--render", path, song)
                check(result.returncode == 0, f"{name} {kind}: {result.stderr!r}")
                expected = frames if kind != "opus" else (frames * 48000 + 44099) // 44100
                if kind == "ogg":
                    got = len(sox_samples(path)) // 4
                elif gstreamer:
                    got = gst_frames(path)
                else:
                    continue
                check(abs(got - expected) <= 1,
                      f"{name} {kind}: {got} frames decoded, {expected} rendered")

            # Titles from the tags, as GStreamer reads them.
            if gstreamer:
                for suffix in ["wav", "16.flac"] + writable[1:]:
                    path = reference if suffix == "wav" else (
                        os.path.join(tmp, f"{name}-{suffix}") if "flac" in suffix
                        else os.path.join(tmp, f"{name}.{suffix}"))
                    check(title_tag(path) == title, f"{name} {suffix}: title {title_tag(path)!r}")

            # The VGM file's GD3 tag.
            vgm = os.path.join(tmp, f"{name}.vgm")
            check(run("--render", os.path.join(tmp, "x.wav"), "--vgm", vgm, song).returncode == 0,
                  f"{name}: the VGM render")
            with open(vgm, "rb") as f:
                data = f.read()
            gd3 = struct.unpack_from("<I", data, 0x14)[0] + 0x14
            check(data[gd3:gd3 + 4] == b"Gd3 ", f"{name}: no GD3 tag")
            version, length = struct.unpack_from("<II", data, gd3 + 4)
            texts = data[gd3 + 12:gd3 + 12 + length].decode("utf-16-le").split("\0")
            check(version == 0x100 and len(texts) == 12 and texts[0] == title and
                  texts[4] == "IBM PC", f"{name}: GD3 texts {texts}")
            check(struct.unpack_from("<I", data, 4)[0] + 4 == len(data), f"{name}: VGM size")

            # One pass of --info lasts what a one-pass render lasts.
            info = run("--info", "--json", song, text=True)
            report = json.loads(info.stdout)
            check(report["title"] == title, f"{name}: --info title {report['title']!r}")
            chip = os.path.join(tmp, f"{name}-chip.wav")
            run("--render", chip, "--rate", "49716", "--loops", "1", song)
            chip_samples = sox_samples(chip)
            check(len(chip_samples) // 4 == report["pass_chip_frames"],
                  f"{name}: --info's pass of {report['pass_chip_frames']} frames, "
                  f"{len(chip_samples) // 4} rendered")
            check(abs(frames / 44100 - report["pass_seconds"]) < 1 / 44100,
                  f"{name}: {report['pass_seconds']} s, the 44.1 kHz render {frames / 44100}")

            # --start: the tail of the full render.
            tail = os.path.join(tmp, f"{name}-tail.wav")
            run("--render", tail, "--rate", "49716", "--start", "7.25", song)
            skipped = round(7.25 * 49716) * 4
            check(sox_samples(tail) == chip_samples[skipped:], f"{name}: --start is not the tail")

            # The solos of every track add up to the full render (where
            # nothing clips), mixed by sox: in rhythm mode too, where the
            # tom-tom and the top cymbal share a channel's frequency.
            if name == "night-drive":
                mix = ["sox", "-D", "-m"]
                for track in range(1, 21):
                    solo = os.path.join(tmp, f"solo{track}.wav")
                    run("--render", solo, "--rate", "49716", "--solo", str(track), song)
                    mix += ["-v", "1", solo]
                summed = subprocess.run(mix + ["-t", "s16", "-"], capture_output=True,
                                        timeout=60)
                check(b"clipped" not in summed.stderr, f"{name}: the solos clip: "
                      f"{summed.stderr!r}")
                check(summed.stdout == chip_samples, f"{name}: the solos do not add up")

        # --info for the demo songs and a malformed one.
        broken = os.path.join(tmp, "broken.sop")
        with open(broken, "wb") as f:
            f.write(b"vanteul" + b"\0" * 20)
        info = run("--info", *songs, broken, text=True)
        check(info.returncode == 1, "--info exits with 1 after a malformed song")
        check(info.stderr == f'fmdeck: cannot load "{broken}": not a SOP file\n',
              f"--info's line for the malformed song: {info.stderr!r}")
        for expected in ("title               Night Drive", "title               Harbour Lights",
                         "mode                rhythm", "mode                melodic",
                         "one pass            "):
            check(expected in info.stdout, f"--info shows {expected!r}:\n{info.stdout}")
        lines = run("--info", "--json", *songs, broken, text=True).stdout.splitlines()
        check(len(lines) == 3 and json.loads(lines[2]) == {"file": broken,
                                                          "error": "not a SOP file"},
              f"--info --json: {lines}")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
