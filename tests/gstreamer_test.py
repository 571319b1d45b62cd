#!/usr/bin/env python3
"""The GStreamer plugin from the build tree, used as a GStreamer user would:
gst-launch-1.0 through decodebin into a 44.1 kHz WAV gives the samples of
`fmdeck --render --rate 44100 --loops 1` (and the element's passes property
those of --loops 2); gst-discoverer-1.0 reports the length of one pass and
the title; a seek lands on its frame (at the chip's rate the frames after it
are those of a whole render, and at 44.1 kHz the first buffer carries the
seek's time). Songs are bounded as the program bounds them: a file longer
than 128 MiB plays as its first 128 MiB; a song whose pass lasts years is
an error with the program's message, and its duration unknown, not 0; the
duration of an endless stream is unknown; a seek beyond the library's reach
is refused and the stream goes on from where it stood, one past the end of
a pass lands at the end. GStreamer's registry is kept in the test's own
folder.

Usage: gstreamer_test.py BUILD_DIR   (exits 77, skipped, without GStreamer's
tools or the plugin)
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import wave

import e2e_rig


def wav_frames(path):
    with wave.open(path) as w:
        return w.getframerate(), w.getnframes(), w.readframes(w.getnframes())


def years_long_song(path):
    """One track of 65535 events 65535 ticks apart, at two ticks a second:
    a pass of 68 years."""
    header = bytearray(96)
    header[0:7] = b"vanteul"
    header[56] = 1  # ticks per beat
    header[73] = 1  # channel tracks
    events = struct.pack("<HBB", 65535, 4, 100) * 65535
    with open(path, "wb") as f:
        f.write(bytes(header) + struct.pack("<HI", 65535, len(events)) + events +
                struct.pack("<HI", 0, 0))


def probe_lines(stderr):
    """The probe's report: {"duration": ..., "first": ..., "refused": bool}."""
    report = {"refused": False}
    for line in stderr.splitlines():
        words = line.split()
        if words[:1] == ["refused"]:
            report["refused"] = True
        elif len(words) == 2 and words[0] in ("duration", "first"):
            report[words[0]] = None if words[1] == "none" else int(words[1])
    return report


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

        def run(args, timeout=60):
            try:
                return subprocess.run(args, env=env, capture_output=True, text=True,
                                      timeout=timeout)
            except subprocess.TimeoutExpired:
                return subprocess.CompletedProcess(args, None, f"timed out after {timeout} s",
                                                   "")

        def render(name, *options):
            path = os.path.join(tmp, name)
            subprocess.run([fmdeck, "--render", path, *options, song], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return wav_frames(path)

        # A file longer than 128 MiB: the song at its start, then zeros that
        # nothing reads (sparse, so the disk holds none of them).
        long_song = os.path.join(tmp, "long.sop")
        with open(song, "rb") as f, open(long_song, "wb") as out:
            out.write(f.read())
            out.truncate(129 << 20)

        # Decoded through decodebin, and with the element named and its passes set.
        for name, source, loops, path in (
                ("decodebin", "decodebin", 1, song),
                ("passes=2", "typefind ! fmdeckdec passes=2", 2, song),
                ("129 MiB", "decodebin", 1, long_song)):
            out = os.path.join(tmp, "gst.wav")
            got = run(["gst-launch-1.0", "-q", "filesrc", f"location={path}", "!",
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

        # A pass of years: refused at once, with the program's message.
        years = os.path.join(tmp, "years.sop")
        years_long_song(years)
        message = "1 pass lasts longer than 6 hours"
        got = run(["gst-launch-1.0", "filesrc", f"location={years}", "!", "decodebin", "!",
                   "fakesink", "sync=false"], timeout=20)
        if got.returncode == 0 or message not in got.stdout + got.stderr:
            failures.append(f"gst-launch of a song of years: {got.returncode}, "
                            f"{got.stdout}{got.stderr}")
        got = run(["gst-discoverer-1.0", years], timeout=20)
        if message not in got.stdout or "Duration: 0:00:00" in got.stdout:
            failures.append(f"discoverer of a song of years:\n{got.stdout}")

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
            pts = probe_lines(got.stderr).get("first", -1)
            if abs(pts - at * 1e9) > 1e9 / rate:
                failures.append(f"seek to {at} s at {rate} Hz: first buffer at {pts} ns")
            if rate == 49716:
                with open(raw, "rb") as f:
                    frames = f.read()
                start = 4 * round(at * 49716)
                if frames != chip[start:start + len(frames)]:
                    failures.append(f"seek to {at}: the frames are not the render's")

        # Without end (passes 0) the duration is unknown and a seek to 1e9 s
        # is beyond the reach: refused, and the stream goes on where it stood.
        raw = os.path.join(tmp, "refused.raw")
        with open(raw, "wb") as out:
            got = subprocess.run([probe, song, "49716", "1e9", "20000", "0"], env=env,
                                 stdout=out, stderr=subprocess.PIPE, text=True, timeout=60)
        report = probe_lines(got.stderr)
        with open(raw, "rb") as f:
            frames = f.read()
        start = 4 * round(report.get("first", -1) * 49716 / 1e9)
        if got.returncode != 3 or not report["refused"] or report.get("duration", 0) is not None:
            failures.append(f"seek to 1e9 s without end: {got.returncode}, {got.stderr}")
        elif len(frames) != 4 * 20000 or frames != chip[start:start + len(frames)]:
            failures.append("after a refused seek the frames are not the render's from there")

        # One pass: the end is known, and a seek past it lands there.
        got = subprocess.run([probe, song, "49716", "1e9", "100", "1"], env=env,
                             capture_output=True, timeout=60)
        report = probe_lines(got.stderr.decode())
        if got.returncode != 0 or "first" in report or got.stdout:
            failures.append(f"seek to 1e9 s in one pass: {got.returncode}, {got.stderr}")
    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
