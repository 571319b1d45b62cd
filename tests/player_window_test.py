#!/usr/bin/env python3
"""The whole player in a window on a real X server (Xvfb): fmdeck starts with
a song, writes a picture of its screen after a few seconds, and is asked to stop
as a desktop would ask a window (SIGTERM). The picture is checked cell by
cell against what the player screen must show then, and the program must
end cleanly with its exit text. The host's keys reach the host in the window.

Usage: player_window_test.py BUILD_DIR    (exits 77, skipped, without xvfb-run)
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import e2e_rig
from vga_picture import Picture

X0, Y0 = 6, 8


def attribute(background, foreground):
    return background * 16 + foreground


def snapshot_then_stop(proc, snapshot):
    """Waits for the player's picture, then asks fmdeck (below xvfb-run) to
    stop as a desktop asks a window. Its output, and whether it ended."""
    e2e_rig.wait_for_file(snapshot, 30, proc)
    time.sleep(0.3)  # the file is written whole before the next frame
    pid = e2e_rig.find_process(proc.pid)
    if pid is not None:
        os.kill(pid, signal.SIGTERM)
    try:
        out, err = proc.communicate(timeout=30)
        return out, err, True
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        return out, err, False


def main():
    e2e_rig.skip_without("xvfb-run")
    build_dir = e2e_rig.build_dir()
    source_dir = e2e_rig.SOURCE_DIR
    fmdeck = os.path.join(build_dir, "src", "fmdeck")
    song = os.path.join(build_dir, "demo", "harbour-lights.sop")
    folder = tempfile.mkdtemp(prefix="fmdeck-window-test-")
    snapshot = os.path.join(folder, "player.png")
    env = e2e_rig.window_environment()
    failures = e2e_rig.Failures()
    check = failures.check

    # fmdeck's own status is told by the shell around it: xvfb-run's may tell
    # of its cleanup instead.
    script = (f"'{fmdeck}' --ui window --snapshot '{snapshot}' --snapshot-after 2.5 '{song}' & "
              "wait $!; echo \"fmdeck exit status $?\" >&2")
    proc = subprocess.Popen(e2e_rig.under_xvfb(["sh", "-c", script]),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=env, cwd=folder)
    out, err, ended = snapshot_then_stop(proc, snapshot)
    check(ended, "fmdeck did not end after SIGTERM")
    check(f"fmdeck exit status {128 + signal.SIGTERM}" in err,
          f"exit code {proc.returncode}; stderr: {err}")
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
    # browser open, then SIGTERM. The window is found by its class: its
    # WM_NAME is in the locale's character set, which xdotool does not read.
    if shutil.which("xdotool") is None:
        print("xdotool is not installed: the browser case is skipped")
    else:
        browsing = os.path.join(folder, "browsing.png")
        script = (f"'{fmdeck}' --ui window --snapshot '{browsing}' --snapshot-after 3 '{song}' & "
                  "sleep 1.5; xdotool search --sync --class fmdeck windowfocus --sync; "
                  "xdotool key alt+p; wait $!; echo \"fmdeck exit status $?\" >&2")
        proc = subprocess.Popen(e2e_rig.under_xvfb(["sh", "-c", script]),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                env=env, cwd=folder)
        out, err, ended = snapshot_then_stop(proc, browsing)
        check(ended, "fmdeck did not end after SIGTERM with the browser open")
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

        # The host's keys in the window: Space pauses (the title says so),
        # Shift with the key of 1 mutes track 11 whatever the layout prints.
        # The window's WM_NAME is read with xprop, the title as UTF-8.
        title = ("xprop -id $(xdotool search --class fmdeck | head -1) _NET_WM_NAME >&2")
        script = (f"'{fmdeck}' --ui window '{song}' & sleep 1.5; "
                  "xdotool search --sync --class fmdeck windowfocus --sync; "
                  f"xdotool key space; sleep 0.5; {title}; "
                  f"xdotool key shift+1; sleep 0.5; {title}; "
                  "kill -TERM $!; wait $!")
        proc = subprocess.run(e2e_rig.under_xvfb(["sh", "-c", script]), capture_output=True,
                              text=True, env=env, cwd=folder, timeout=60)
        titles = [line for line in proc.stderr.splitlines() if "_NET_WM_NAME" in line]
        check(len(titles) == 2 and "paused" in titles[0] and "muted 11" in titles[1],
              f"the host's keys in the window: {titles}; stderr: {proc.stderr[-400:]}")

    shutil.rmtree(folder, ignore_errors=True)
    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
