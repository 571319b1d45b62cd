#!/usr/bin/env python3
"""The GStreamer plugin from the build tree, used as a GStreamer user would:
gst-launch-1.0 through decodebin into a 44.1 kHz WAV gives the samples of
`fmdeck --render --rate 44100 --loops 1` (and the element's passes property
those of --loops 2); gst-discoverer-1.0 reports the length of one pass and
the title; a seek lands on its frame (at the chip's rate the frames after it
are those of a whole render, and at 44.1 kHz the first buffer carries the
seek's time). GStreamer's registry is kept in the test's own folder.

Usage: gstreamer_test.py BUILD_DIR   (exits 77, skipped, without GStreamer's
tools or the plugin)
"""
import os
import re
import subprocess
import sys
import tempfile
import wave

import e2e_rig


def wav_frames(path):
    with wave.open(path) as w:
        return w.getframerate(), w.getnframes(), w.readframes(w.getnframes())


def main():
    build = e2e_rig.build_dir()
    plugin = os.path.join(build, "gst")
    probe = os.path.join(plugin, "gst_seek_probe")
    tools = ("gst-launch-1.0", "gst-discoverer-1.0")
    if not os.path.exists(os.path.join(plugin, "libgstfmdeck.so")) or not os.path.exists(probe):
        e2e_rig.skip("no GStreamer plugin in this build")
    e2e_rig.skip_without(*tools)
    fmdeck = os.path.join(build, "src", "fmdeck")
    song = os.path.join(build, "demo", "harbour-lights.sop")
    failures = e2e_rig.Failures()
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, GST_PLUGIN_PATH=plugin,
                   GST_REGISTRY=os.path.join(tmp, "registry.bin"), XDG_CACHE_HOME=tmp,
                   HOME=tmp)

        def run(args):
            return subprocess.run(args, env=env, capture_output=True, text=True, timeout=60)

        def render(name, *options):
            path = os.path.join(tmp, name)
            subprocess.run([fmdeck, "--render", path, *options, song], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return wav_frames(path)

        # Decoded through decodebin, and with the element named and its passes set.
        for name, source, loops in (
                ("decodebin", "decodebin", 1),
                ("passes=2", "typefind ! fmdeckdec passes=2", 2)):
            out = os.path.join(tmp, "gst.wav")
            got = run(["gst-launch-1.0", "-q", "filesrc", f"location={song}", "!",
                       *source.split(), "!", "audioconvert", "!",
                       "audio/x-raw,format=S16LE,rate=44100", "!", "wavenc", "!",
                       "filesink", f"location={out}"])
            if got.returncode != 0:
                failures.append(f"gst-launch ({name}): {got.stdout}{got.stderr}")
                continue
            rate, count, frames = wav_frames(out)
            _, ref_count, ref_frames = render(f"ref-{loops}.wav", "--rate", "44100",
                                              "--loops", str(loops))
            if rate != 44100 or frames != ref_frames:
                failures.append(f"gst-launch ({name}): {count} frames at {rate} Hz, "
                                f"fmdeck --render gives {ref_count}; the samples differ")

        # The length of a pass is that of a one-pass render at the element's
        # rate (48000 Hz when downstream takes any).
        _, pass_frames, _ = render("pass.wav", "--rate", "48000", "--loops", "1")
        _, _, chip = render("chip.wav", "--rate", "49716", "--loops", "1")
        got = run(["gst-discoverer-1.0", "-v", song])
        duration = re.search(r"Duration: (\d+):(\d\d):(\d\d\.\d+)", got.stdout)
        seconds = (int(duration.group(1)) * 3600 + int(duration.group(2)) * 60 +
                   float(duration.group(3))) if duration else None
        if seconds is None or abs(seconds - pass_frames / 48000) > 1e-6:
            failures.append(f"discoverer duration {seconds}, render {pass_frames / 48000}")
        if "title: Harbour Lights" not in got.stdout:
            failures.append(f"discoverer shows no title:\n{got.stdout}")

        # Seeks: at the chip's rate the frames are the whole render's from there.
        for at, rate in ((12.5, 49716), (3.0, 49716), (30.25, 44100)):
            raw = os.path.join(tmp, "seek.raw")
            with open(raw, "wb") as out:
                got = subprocess.run([probe, song, str(rate), str(at), "20000"], env=env,
                                     stdout=out, stderr=subprocess.PIPE, text=True,
                                     timeout=60)
            if got.returncode != 0:
                failures.append(f"seek to {at}: {got.stderr}")
                continue
            pts = int(got.stderr.split()[0])
            if abs(pts - at * 1e9) > 1e9 / rate:
                failures.append(f"seek to {at} s at {rate} Hz: first buffer at {pts} ns")
            if rate == 49716:
                with open(raw, "rb") as f:
                    frames = f.read()
                start = 4 * round(at * 49716)
                if frames != chip[start:start + len(frames)]:
                    failures.append(f"seek to {at}: the frames are not the render's")
    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
