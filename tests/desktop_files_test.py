#!/usr/bin/env python3
"""What a Linux desktop knows fmdeck by, as `cmake --install` puts it into a
temporary prefix: the desktop entry passes desktop-file-validate and the
metainfo `appstreamcli validate-tree` (which reads them with the icon); the
icon is there at every size, each PNG as large as its folder says; with the
prefix's MIME database made and its share folder in XDG_DATA_DIRS, GIO takes
a song for audio/x-sop by its name in any case and by its bytes alone; the
GStreamer plugin names its licence; and the window shows the icon (its
_NET_WM_ICON on an X server of its own is the icon's table, pixel for pixel).

Usage: desktop_files_test.py BUILD_DIR   (exits 77, skipped, without
desktop-file-validate, appstreamcli, update-mime-database or gio; the
window's icon is skipped without xvfb-run, xdotool or xprop)
"""
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

import e2e_rig

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def run(*command, env=None):
    return subprocess.run(command, capture_output=True, text=True, env=env)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def check_installed(failures, share):
    """Every file in its folder, and the validators' word on them."""
    for relative in ("applications/fmdeck.desktop", "mime/packages/fmdeck.xml",
                     "metainfo/org.fmdeck.fmdeck.metainfo.xml",
                     "icons/hicolor/scalable/apps/fmdeck.svg",
                     "bash-completion/completions/fmdeck", "fish/vendor_completions.d/fmdeck.fish",
                     "doc/fmdeck/copyright"):
        failures.check(os.path.isfile(os.path.join(share, relative)), f"{relative} is missing")
    failures.check(glob.glob(os.path.join(share, "zsh", "*", "_fmdeck")),
                   "zsh's completion is missing")
    for size in ICON_SIZES:
        png = os.path.join(share, "icons", "hicolor", f"{size}x{size}", "apps", "fmdeck.png")
        failures.check(os.path.exists(png) and png_size(png) == (size, size),
                       f"the {size}x{size} icon is missing or of another size")
    desktop = run("desktop-file-validate", os.path.join(share, "applications", "fmdeck.desktop"))
    failures.check(desktop.returncode == 0 and not desktop.stdout.strip(),
                   f"desktop-file-validate: {desktop.stdout}{desktop.stderr}")
    metainfo = run("appstreamcli", "validate-tree", "--no-net", os.path.dirname(share))
    failures.check(metainfo.returncode == 0, f"appstreamcli: {metainfo.stdout}{metainfo.stderr}")


def check_mime_type(failures, tmp, share, song):
    """GIO's content type of files named and filled in several ways."""
    subprocess.run(["update-mime-database", os.path.join(share, "mime")], check=True,
                   capture_output=True)
    with open(song, "rb") as f:
        song_bytes = f.read()
    cases = [
        ("song.sop", song_bytes, "audio/x-sop"),
        ("noname", song_bytes, "audio/x-sop"),  # by the signature alone
        ("LOUD.SOP", b"no song inside", "audio/x-sop"),  # by the name alone, in any case
        ("other", b"vanteuX" + song_bytes[7:], None),  # one byte off the signature
    ]
    folder = os.path.join(tmp, "files")
    os.mkdir(folder)
    home = os.path.join(tmp, "data-home")
    os.mkdir(home)
    env = dict(os.environ, XDG_DATA_DIRS=f"{share}:/usr/share", XDG_DATA_HOME=home)
    for name, contents, expected in cases:
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(contents)
        info = run("gio", "info", "-a", "standard::content-type", path, env=env)
        found = re.search(r"standard::content-type: (\S+)", info.stdout)
        kind = found.group(1) if found else info.stderr.strip()
        if expected is None:
            failures.check(kind != "audio/x-sop", f"{name} is taken for a song")
        else:
            failures.check(kind == expected, f"{name} is {kind}, not {expected}")


def check_plugin_licence(failures, tmp, build):
    plugin_dir = os.path.join(build, "gst")
    if not os.path.exists(os.path.join(plugin_dir, "libgstfmdeck.so")) or not shutil.which(
            "gst-inspect-1.0"):
        print("no GStreamer plugin in this build: its licence is not checked")
        return
    env = dict(os.environ, GST_PLUGIN_PATH=plugin_dir,
               GST_REGISTRY=os.path.join(tmp, "gst-registry.bin"))
    inspect = run("gst-inspect-1.0", "fmdeck", env=env)
    failures.check(re.search(r"License\s+MIT/X11", inspect.stdout),
                   f"the plugin's licence: {inspect.stdout}{inspect.stderr}")


def icon_table():
    """The window icon's pixels, from its header."""
    with open(os.path.join(e2e_rig.SOURCE_DIR, "src", "platform", "host",
                           "window_icon.h")) as f:
        text = f.read()
    size = int(re.search(r"window_icon_size = (\d+);", text).group(1))
    pixels = [int(value, 16) for value in re.findall(r"0x([0-9A-F]{8})", text)]
    return [size, size] + pixels


def check_window_icon(failures, tmp, build, song):
    """The window's _NET_WM_ICON: its width, height and ARGB pixels."""
    if any(shutil.which(tool) is None for tool in ("xvfb-run", "xdotool", "xprop")):
        print("xvfb-run, xdotool or xprop is missing: the window's icon is not checked")
        return
    script = f"""
{build}/src/fmdeck --ui window "$1" &
player=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --pid $player | head -n 1)
xprop -id "$window" -f _NET_WM_ICON 32c ' = $0+\\n' _NET_WM_ICON
kill $player
wait $player
"""
    runner = os.path.join(tmp, "window-icon.sh")
    with open(runner, "w") as f:
        f.write(script)
    shown = subprocess.run(e2e_rig.under_xvfb(["sh", runner, song]), capture_output=True,
                           text=True, env=e2e_rig.window_environment(), timeout=60)
    found = re.search(r"_NET_WM_ICON\(CARDINAL\) = ([\d, \n\t]+)", shown.stdout)
    if not failures.check(found, f"the window has no icon: {shown.stdout}{shown.stderr}"):
        return
    values = [int(value) for value in re.findall(r"\d+", found.group(1))]
    failures.check(values == icon_table(), f"the window's icon is not the program's: "
                   f"{values[:2]} and {len(values) - 2} pixels")


def main():
    build = e2e_rig.build_dir()
    e2e_rig.skip_without("desktop-file-validate", "appstreamcli", "update-mime-database", "gio")
    songs = sorted(glob.glob(os.path.join(build, "demo", "*.sop")))
    assert songs, "no demo songs in the build"
    failures = e2e_rig.Failures()
    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, "prefix")
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        share = os.path.join(prefix, "share")
        check_installed(failures, share)
        check_mime_type(failures, tmp, share, songs[0])
        check_plugin_licence(failures, tmp, build)
        check_window_icon(failures, tmp, build, songs[0])
    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
