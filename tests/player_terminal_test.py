#!/usr/bin/env python3
"""The whole player in a terminal, driven as a person would: fmdeck runs in an
interactive shell in tmux, its screen is read back with capture-pane, keys
are typed with send-keys. It plays a song, takes the seven keys, loads
another song through the browser, quits with Alt+X and gives the terminal
back, with the exit text on the normal screen and no key reaching the shell.

Usage: player_terminal_test.py BUILD_DIR    (exits 77, skipped, without tmux)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import e2e_rig

STATUS = re.compile(r"(\d{4}):(\d\d):(\d\d) Tempo:(\d+)\s+GVolume:(\d+)\s+"
                    r"AccelTempo:(\d{3})% MasterVol:(\d{3})%")
SGR = re.compile(r"\x1b\[([0-9;]*)m")
# Where the player screen stands: the panel's corner at (6, 8).
X0, Y0 = 6, 8
METER_X = X0 + 44
# Lit meter cells are drawn in colour 2 or 10, from their 6-bit DAC levels.
LIT = {tuple((v * 255 + 31) // 63 for v in rgb) for rgb in ((43, 39, 63), (51, 47, 36))}


def cells(line):
    """(character, foreground, background) of each cell of a capture-pane -e line."""
    out, fg, bg, pos = [], None, None, 0
    while pos < len(line):
        match = SGR.match(line, pos)
        if match:
            codes = [int(c) for c in match.group(1).split(";") if c] or [0]
            i = 0
            while i < len(codes):
                if codes[i] == 0:
                    fg = bg = None
                elif codes[i] in (38, 48) and i + 4 < len(codes) and codes[i + 1] == 2:
                    colour = tuple(codes[i + 2:i + 5])
                    if codes[i] == 38:
                        fg = colour
                    else:
                        bg = colour
                    i += 4
                elif codes[i] == 39:
                    fg = None
                elif codes[i] == 49:
                    bg = None
                i += 1
            pos = match.end()
            continue
        out.append((line[pos], fg, bg))
        pos += 1
    return out


def main():
    e2e_rig.skip_without("tmux")
    build_dir = e2e_rig.build_dir()
    fmdeck = os.path.join(build_dir, "src", "fmdeck")
    demo = os.path.join(build_dir, "demo")
    for path in (fmdeck, os.path.join(demo, "harbour-lights.sop")):
        if not os.path.exists(path):
            print(f"{path} is missing")
            return 1
    folder = tempfile.mkdtemp(prefix="fmdeck-player-test-")
    for name in ("harbour-lights.sop", "night-drive.sop"):
        shutil.copy(os.path.join(demo, name), folder)
    os.mkdir(os.path.join(folder, "more songs"))
    failures = e2e_rig.Failures()
    check = failures.check
    tmux = e2e_rig.Tmux("player-test")

    def status():
        for line in tmux.screen():
            found = STATUS.search(line)
            if found:
                return found.groups()
        return None

    def wait_status(accel, master):
        want = (f"{accel:03d}", f"{master:03d}")
        tmux.wait_for(lambda _: (s := status()) is not None and s[5:7] == want,
                      f"AccelTempo:{want[0]}% MasterVol:{want[1]}%")

    def keys(*names, pause=0.12):
        for name in names:
            tmux.send(name)
            time.sleep(pause)

    def start_player(arguments):
        tmux.send(f"cd '{folder}' && {fmdeck} {arguments}; "
                  "echo EXITED-$?; stty -a | tr ' ' '\\n' | grep -x -- '-*icanon'", "Enter")

    def meters_lit_at(columns, seconds=3.0):
        """Whether any track's meter lit a cell in these columns while sampled."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            lines = tmux.screen(colours=True)
            for y in range(Y0 + 4, Y0 + 24):
                row = cells(lines[y]) if y < len(lines) else []
                if any(x < len(row) and row[x][1] in LIT for x in columns):
                    return True
            time.sleep(0.05)
        return False

    try:
        tmux.start_shell([("COLORTERM", "truecolor"), ("LANG", "C.UTF-8")])

        # A song from the command line: its title and a status line that moves.
        start_player("harbour-lights.sop")
        lines = tmux.wait_text("Title: Harbour Lights")
        title_row = next(line for line in lines if "Title: Harbour Lights" in line)
        check(lines.index(title_row) == Y0 + 1 and title_row.index("Title:") == X0 + 2,
              "the title sits in the panel")
        first = status()
        check(first is not None and first[4:7] == ("127", "100", "100"),
              f"status line at start: {first}")
        time.sleep(0.5)
        check(status() != first, "the position moves while the song plays")

        # Up and Down: MasterVol in steps of 2 up to 100; Right and Left:
        # AccelTempo in steps of 5, down to 40.
        keys("Up")
        wait_status(100, 100)
        keys("Down", "Down", "Down")
        wait_status(100, 94)
        keys("Up")
        wait_status(100, 96)
        keys("Right")
        wait_status(105, 96)
        keys(*["Left"] * 14)
        wait_status(40, 96)
        keys(*["Right"] * 12)
        wait_status(100, 96)
        keys("S-Down")  # shifted keys do nothing
        time.sleep(0.3)
        check(status()[5:7] == ("100", "096"), "Shift+Down changes nothing")

        # Alt+S: plain bars light from the left cell; the pan meters (at the
        # start) never reach it at these volumes.
        check(not meters_lit_at([METER_X], 1.5), "pan meters leave the first cell dark")
        keys("M-s")
        check(meters_lit_at([METER_X]), "plain bars light the first cell")
        keys("M-s")

        # Alt+P: the browser lists the folder the player started in; the
        # chosen song starts and the settings stay.
        keys("M-p")
        lines = tmux.wait_text("Load W1M/SOP/IMS(Not Yet..)")
        check(any("more songs" in line for line in lines), "the browser lists the subfolder")
        check(any("night-drive" in line for line in lines), "the browser lists the songs")
        keys("End", "Enter")
        tmux.wait_text("Title: Night Drive")
        wait_status(100, 96)

        # Alt+X with keys typed right after it: the terminal comes back, the
        # exit text is on the normal screen, the keys never reach the shell.
        tmux.send("M-x", "echo LEAKED", "Enter")
        lines = tmux.wait_text("EXITED-0")
        text = "\n".join(lines)
        check("GoodBye... See You Again! :)_" in text, "the exit text")
        check("Special Thanx to:" in text, "the thanks")
        check("Title:" not in text, "the player screen is gone")
        check(not any(line.strip() == "LEAKED" for line in lines), "no key reached the shell")
        check(not any(re.fullmatch(r"-icanon", line.strip()) for line in lines),
              "the terminal is in canonical mode again")
        tmux.send("clear", "Enter")
        tmux.wait_for(lambda lines: not any("EXITED" in line for line in lines), "a clear screen")

        # Without a song: the empty screen, not refreshed; the keys still
        # change the settings, which show once a song plays.
        start_player("")
        lines = tmux.wait_text("Title: Designed by doruvex")
        template = "0000:00:00 Tempo:000 GVolume:000 AccelTempo:000% MasterVol:000%"
        check(any(template in line for line in lines), "the status template")
        keys("Down", "Down", "Right", "M-s")
        time.sleep(0.5)
        check(any(template in line for line in tmux.screen()), "no refresh without a song")
        keys("M-p")
        tmux.wait_text("Load W1M/SOP/IMS(Not Yet..)")
        keys("Home", "Down", "Down", "Enter")  # .., more songs, harbour-lights.sop
        tmux.wait_text("Title: Harbour Lights")
        wait_status(105, 96)
        check(meters_lit_at([METER_X]), "the meter style chosen before the song holds")
        keys("M-x")
        tmux.wait_text("EXITED-0")
    except AssertionError as error:
        failures.append(str(error))
    finally:
        tmux.close()
        shutil.rmtree(folder, ignore_errors=True)

    # Neither a display nor a terminal: a clear message and exit code 2.
    bare = dict(os.environ, SDL_AUDIODRIVER="dummy")
    bare.pop("DISPLAY", None)
    bare.pop("WAYLAND_DISPLAY", None)
    result = subprocess.run([fmdeck, os.path.join(demo, "harbour-lights.sop")],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, env=bare,
                            start_new_session=True)  # no controlling terminal either
    check(result.returncode == 2, f"no display, no terminal: exit {result.returncode}")
    check("--render" in result.stderr, "the message says what to do instead: " + result.stderr)
    check(result.stdout == "", "nothing on standard output")

    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
