#!/usr/bin/env python3
"""The whole player in a window on a real X server (Xvfb): fmdeck starts with
a song, writes a picture of its screen after a few seconds, and is asked to stop
as a desktop would ask a window (SIGTERM). The picture is checked cell by
cell against what the player screen must show then, and the program must
end cleanly with its exit text.

Usage: player_window_test.py BUILD_DIR    (exits 77, skipped, without xvfb-run)
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from vga_picture import Picture

SKIP = 77
X0, Y0 = 6, 8


def attribute(background, foreground):
    return background * 16 + foreground


def find_fmdeck(root):
    todo = [root]
    while todo:
        pid = todo.pop()
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() == "fmdeck":
                    return pid
            with open(f"/proc/{pid}/task/{pid}/children") as f:
                todo += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return None


def main():
    if shutil.which("xvfb-run") is None:
        print("xvfb-run is not installed: skipped")
        return SKIP
    build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    source_dir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    fmdeck = os.path.join(build_dir, "src", "fmdeck")
    song = os.path.join(build_dir, "demo", "harbour-lights.sop")
    folder = tempfile.mkdtemp(prefix="fmdeck-window-test-")
    snapshot = os.path.join(folder, "player.png")
    # The X libraries keep some memory to the end on purpose; a sanitizer
    # build would call that a leak.
    env = dict(os.environ, SDL_AUDIODRIVER="dummy",
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    env.pop("SDL_VIDEODRIVER", None)
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)

    proc = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", fmdeck, "--ui",
                             "window", "--snapshot", snapshot, "--snapshot-after", "2.5", song],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=env, cwd=folder)
    try:
        deadline = time.monotonic() + 30
        while not os.path.exists(snapshot) and time.monotonic() < deadline:
            if proc.poll() is not None:
                break
            time.sleep(0.1)
        time.sleep(0.3)  # the file is written whole before the next frame
        pid = find_fmdeck(proc.pid)
        if pid is not None:
            os.kill(pid, signal.SIGTERM)
        out, err = proc.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        failures.append("fmdeck did not end after SIGTERM")
    check(proc.returncode == 128 + signal.SIGTERM, f"exit code {proc.returncode}; stderr: {err}")
    check(out.rstrip("\n").endswith("GoodBye... See You Again! :)_"),
          "the exit text on standard output: " + out[-200:])

    if not os.path.exists(snapshot):
        failures.append("no picture was written; stderr: " + err)
    else:
        picture = Picture(snapshot, source_dir)
        expected = [
            # (x, y, text, background, foreground, what)
            (0, 0, " " * 80, 3, 0, "the slate background"),
            (X0, Y0, "\xc8", 11, 2, "the panel's corner"),
            (X0 + 66, Y0, "\xca", 11, 2, "the panel's other corner"),
            (X0 + 1, Y0 + 1, " ", 11, 2, "the panel's inside"),
            (X0 + 2, Y0 + 1, "Title: " + "Harbour Lights".ljust(30), 11, 15, "the title"),
            (X0 + 1, Y0 + 3, " Not Vol Pitc Pan Ins" + " " * 22 + "LevelMeter" + " " * 12, 8, 2,
             "the column header"),
            (X0 + 5, Y0 + 4, "\xb3", 0, 11, "a column separator"),
            (X0 + 6, Y0 + 4, "118", 0, 15, "the melody's volume"),
            (X0 + 19, Y0 + 4, "  0", 0, 4, "the melody's instrument number"),
            (X0 + 22, Y0 + 4, "(Glass Piano        )", 0, 15, "the melody's instrument"),
            (X0 + 15, Y0 + 4, "\x9dL ", 0, 9, "the melody's pan label, left"),
            (X0 + 15, Y0 + 5, " R\x9e", 0, 4, "the strings' pan label, right"),
            (X0 + 19, Y0 + 10, " Designed by doruvex :) ", 0, 15, "an unused track's text"),
            (X0 + 2, Y0 + 10, "---", 0, 5, "an unused track's note"),
            (X0 + 64, Y0 + 10, "\xfa", 0, 9, "an unused track's dot"),
            (X0 + 23, Y0 + 25, "GVolume:127 AccelTempo:100% MasterVol:100%", 11, 9,
             "the status line"),
            (X0 + 2, Y0 + 25, "0001:0", 11, 9, "the position, in the first bar"),
        ]
        for x, y, text, background, foreground, what in expected:
            wrong = picture.text_matches(x, y, text, attribute(background, foreground))
            check(wrong is None, f"{what}: cell ({wrong}, {y}) differs")

    # SIGTERM ends the player from the browser too: Alt+P typed into the
    # window (xdotool, where it is installed), the picture taken with the
    # browser open, then SIGTERM.
    if shutil.which("xdotool") is None:
        print("xdotool is not installed: the browser case is skipped")
    else:
        browsing = os.path.join(folder, "browsing.png")
        script = (f"'{fmdeck}' --ui window --snapshot '{browsing}' --snapshot-after 3 '{song}' & "
                  "sleep 1.5; xdotool search --sync --name fmdeck windowfocus --sync; "
                  "xdotool key alt+p; wait $!; echo \"fmdeck exit status $?\" >&2")
        proc = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "sh", "-c",
                                 script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, env=env, cwd=folder)
        try:
            deadline = time.monotonic() + 30
            while not os.path.exists(browsing) and time.monotonic() < deadline:
                if proc.poll() is not None:
                    break
                time.sleep(0.1)
            time.sleep(0.3)
            pid = find_fmdeck(proc.pid)
            if pid is not None:
                os.kill(pid, signal.SIGTERM)
            out, err = proc.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            failures.append("fmdeck did not end after SIGTERM with the browser open")
        # fmdeck's own status (xvfb-run's may tell of its cleanup instead).
        check(f"fmdeck exit status {128 + signal.SIGTERM}" in err,
              f"browser open: exit code {proc.returncode}; stderr: {err}")
        check(out.rstrip("\n").endswith("GoodBye... See You Again! :)_"),
              "browser open: the exit text on standard output: " + out[-200:])
        if not os.path.exists(browsing):
            failures.append("no picture with the browser; stderr: " + err)
        else:
            picture = Picture(browsing, source_dir)
            wrong = picture.text_matches(18, 8, " Load W1M/SOP/IMS(Not Yet..)", attribute(12, 4))
            check(wrong is None, f"the browser is open in the picture: cell ({wrong}, 8) differs")

    shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
