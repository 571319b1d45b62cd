#!/usr/bin/env python3
"""What the renders and --info tell other programs: the ReplayGain tags of
each format read back as players read them (GStreamer's discoverer for
FLAC, Ogg Vorbis, MP3 and Opus's R128_TRACK_GAIN; the ID3v2 chunk of a WAV
file read by hand, as GStreamer's WAV reader passes it over), the album's
gain in each file of a --render-to folder, and names that hold control
characters or bytes that are no UTF-8 coming back exactly from the JSON of
--info and --render-to, with no byte past ASCII in it.

Usage: render_reports_test.py BUILD_DIR   (exits 77, skipped, without
gst-discoverer-1.0 or in a sanitizer build, where the renders take too long)
"""
import json
import os
import re
import struct
import subprocess
import tempfile

import e2e_rig


def discovered_tags(path):
    got = subprocess.run(["gst-discoverer-1.0", "-v", path], capture_output=True, text=True,
                         timeout=60)
    tags = {}
    for line in got.stdout.splitlines():
        match = re.match(r"\s*(replaygain (?:track|album) (?:gain|peak)|extended comment): (.*)",
                         line)
        if match:
            tags.setdefault(match.group(1), match.group(2))
            if match.group(1) == "extended comment":
                tags.setdefault("comment " + match.group(2).split("=")[0], match.group(2))
    return tags


def wav_id3_texts(path):
    """The TXXX frames of a WAV file's ID3v2 chunk: description -> text."""
    data = open(path, "rb").read()
    at, texts = 12, {}
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if chunk.lower() == b"id3 ":
            tag = data[at + 8:at + 8 + size]
            pos = 10
            while pos + 10 <= len(tag) and tag[pos:pos + 4] != b"\0\0\0\0":
                frame = tag[pos:pos + 4]
                length = 0
                for byte in tag[pos + 4:pos + 8]:  # synchsafe in ID3v2.4
                    length = length << 7 | byte
                body = tag[pos + 10:pos + 10 + length]
                if frame == b"TXXX":
                    parts = body[1:].split(b"\0")
                    texts[parts[0].decode()] = parts[1].decode()
                pos += 10 + length
        at += 8 + size + (size & 1)
    return texts


def main():
    build = e2e_rig.build_dir()
    if e2e_rig.sanitized(build):
        e2e_rig.skip("a sanitizer build renders too slowly for this")
    e2e_rig.skip_without("gst-discoverer-1.0")
    fmdeck = os.path.join(build, "src", "fmdeck")
    song = os.path.join(build, "demo", "night-drive.sop")
    if not all(os.path.exists(path) for path in (fmdeck, song)):
        print("fmdeck or the demo songs are not built")
        return 1
    failures = e2e_rig.Failures()
    tmp = tempfile.mkdtemp(prefix="fmdeck-reports-test-")

    def run(*args):
        return subprocess.run([fmdeck, *args], capture_output=True, timeout=120)

    # One render a format; the gain it says is the gain its tags carry.
    for extension in ("flac", "ogg", "mp3", "opus", "wav"):
        out = os.path.join(tmp, "tagged." + extension)
        got = run("--render", out, "--seconds", "12", "--replaygain", song)
        said = re.search(rb"ReplayGain ([-+]\d+\.\d\d) dB .*, peak (\d\.\d+)", got.stderr)
        if got.returncode != 0 or not said:
            failures.check(False, f"{extension}: {got.stderr!r}")
            continue
        gain, peak = float(said.group(1)), float(said.group(2))
        if extension == "opus":
            tags = discovered_tags(out)
            # Q7.8 towards -23 LUFS, of the gain before it is said to 0.01 dB.
            r128 = re.match(r"R128_TRACK_GAIN=(-?\d+)$", tags.get("comment R128_TRACK_GAIN", ""))
            failures.check(r128 and abs(int(r128.group(1)) - (gain - 5) * 256) <= 1.3,
                           f"opus: {tags} for a gain of {gain}")
        elif extension == "wav":
            texts = wav_id3_texts(out)
            failures.check(texts.get("REPLAYGAIN_TRACK_GAIN") == f"{gain:.2f} dB" and
                           abs(float(texts.get("REPLAYGAIN_TRACK_PEAK", "-1")) - peak) < 1e-6,
                           f"wav: {texts} for {gain}, {peak}")
        else:
            tags = discovered_tags(out)
            failures.check(abs(float(tags.get("replaygain track gain", "nan")) - gain) < 1e-6 and
                           abs(float(tags.get("replaygain track peak", "nan")) - peak) < 1e-6,
                           f"{extension}: {tags} for {gain}, {peak}")

    # --render-to: the folder's album gain in each of its files.
    songs = os.path.join(tmp, "songs")
    os.makedirs(songs)
    for name in ("night-drive.sop", "harbour-lights.sop"):
        with open(os.path.join(build, "demo", name), "rb") as source:
            with open(os.path.join(songs, name), "wb") as copy:
                copy.write(source.read())
    album = os.path.join(tmp, "album")
    got = run("--render-to", album, "--format", "flac", "--seconds", "8", "--replaygain", songs)
    line = re.search(rb"album ReplayGain ([-+]\d+\.\d\d) dB, peak", got.stdout)
    failures.check(got.returncode == 0 and line, f"--render-to: {got.stdout!r}{got.stderr!r}")
    if line:
        for name in ("night-drive.flac", "harbour-lights.flac"):
            tags = discovered_tags(os.path.join(album, name))
            failures.check(abs(float(tags.get("replaygain album gain", "nan")) -
                               float(line.group(1))) < 1e-6 and
                           "replaygain track gain" in tags, f"{name}: {tags}")

    # Names of any bytes, back from the JSON exactly.
    odd = os.path.join(tmp.encode(), b"odd")
    os.makedirs(odd)
    names = [b"ctrl\x1b[2J\x07.sop", b"latin1-caf\xe9.sop", b"utf8-caf\xc3\xa9 \xe2\x99\xab.sop",
             b"c1-\xc2\x9b.sop"]
    with open(song, "rb") as source:
        song_bytes = source.read()
    for name in names:
        with open(os.path.join(odd, name), "wb") as f:
            f.write(song_bytes)
    for args, key in (([b"--info", b"--json", odd], "file"),
                      ([b"--render-to", os.path.join(tmp.encode(), b"odd-out"), b"--seconds",
                        b"1", b"--json", odd], "song")):
        got = subprocess.run([fmdeck.encode(), *args], capture_output=True, timeout=120)
        failures.check(all(byte < 0x80 for byte in got.stdout), f"{args[0]}: not ASCII")
        back = sorted(json.loads(line)[key].encode("utf-8", "surrogateescape")
                      for line in got.stdout.decode("ascii", "replace").splitlines())
        failures.check(back == sorted(os.path.join(odd, name) for name in names),
                       f"{args[0]}: {back}")
    return failures.report()


if __name__ == "__main__":
    raise SystemExit(main())
