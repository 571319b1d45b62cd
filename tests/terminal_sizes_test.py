#!/usr/bin/env python3
"""The player in terminals of other sizes than its screen's 80x50, driven in
tmux: at 80x24, 60x20 and 40x10 the compact view shows the title and the
position, and both change; Down changes the volume shown; a burst of 210
keys applies every one; a song that cannot be loaded is named whole, its
message wrapped to the width. In a larger terminal the screen stands
centred at the top, the host's line below it.

Usage: terminal_sizes_test.py BUILD_DIR    (exits 77, skipped, without tmux)
"""
import os
import re
import shutil
import sys
import tempfile

import e2e_rig

POSITION = re.compile(r"(\d{4}:\d\d:\d\d) Tempo:\d+")
VOLUME = re.compile(r"MasterVol:(\d+)%")
BROKEN = "zz-a-song-with-a-rather-long-name.sop"


def main():
    e2e_rig.skip_without("tmux")
    build_dir = e2e_rig.build_dir()
    fmdeck = os.path.join(build_dir, "src", "fmdeck")
    demo = os.path.join(build_dir, "demo")
    if not os.path.exists(os.path.join(demo, "harbour-lights.sop")):
        print("the demo songs are missing")
        return 1
    folder = tempfile.mkdtemp(prefix="fmdeck-sizes-test-")
    for name in ("harbour-lights.sop", "night-drive.sop"):
        shutil.copy(os.path.join(demo, name), folder)
    with open(os.path.join(folder, BROKEN), "wb") as out:
        out.write(b"not a song at all\n")
    failures = e2e_rig.Failures()
    check = failures.check
    tmux = e2e_rig.Tmux("sizes-test")

    def joined(lines):
        """The lines as one text: a message wrapped over several is whole."""
        return " ".join(line.strip() for line in lines)

    def found(pattern, lines):
        return next((m for line in lines if (m := pattern.search(line))), None)

    def volume():
        lines = tmux.screen()
        match = found(VOLUME, lines)
        return int(match.group(1)) if match else None

    def wait_volume(want, what):
        tmux.wait_for(lambda lines: (m := found(VOLUME, lines)) and int(m.group(1)) == want,
                      f"MasterVol:{want}% {what}")

    try:
        tmux.start_shell([("LANG", "C.UTF-8"), ("COLORTERM", "truecolor")], columns=80, rows=24)
        tmux.send(f"cd '{folder}' && {fmdeck} harbour-lights.sop night-drive.sop; "
                  "echo EXITED-$?", "Enter")
        for columns, rows in [(80, 24), (60, 20), (40, 10)]:
            size = f"{columns}x{rows}"
            tmux.run("resize-window", "-t", "test", "-x", str(columns), "-y", str(rows))
            lines = tmux.wait_for(lambda lines: len(lines) == rows and found(POSITION, lines),
                                  f"the position at {size}")
            check(all(len(line) <= columns for line in lines), f"nothing wider than {size}")
            title = "Harbour Lights" if columns == 80 else "Night Drive"
            check(any(title in line for line in lines), f"the title at {size}")
            first = found(POSITION, lines).group(1)
            tmux.wait_for(lambda lines: (m := found(POSITION, lines)) and m.group(1) != first,
                          f"the position moving on at {size}")
            before = volume()
            tmux.send("Down")
            wait_volume(before - 2, f"after Down at {size}")
            if columns == 80:
                # 25 Down and 25 Up four times, then 10 Down, in one burst.
                tmux.send("Up")
                wait_volume(100, "back at the top")
                burst = (["Down"] * 25 + ["Up"] * 25) * 4 + ["Down"] * 10
                tmux.send(*burst)
                wait_volume(80, "after the burst of 210 keys")
                # The next song: the title changes.
                tmux.send(">")
                tmux.wait_text("Night Drive")

        # At 40x10 a song chosen in the browser that cannot be loaded: its
        # message whole, over as many lines as it takes.
        tmux.send("M-p")
        tmux.wait_text("browsing ")
        tmux.send("End")
        tmux.wait_for(lambda lines: f"browsing {BROKEN}" in joined(lines), "the entry in full")
        tmux.send("Enter")
        message = f"cannot load {BROKEN}: not a SOP file"
        lines = tmux.wait_for(lambda lines: message in joined(lines), "the whole message")
        check(all(len(line) <= 40 for line in lines), "the message within 40 columns")

        # Larger than the screen: centred across, at the top, the margins in
        # the backdrop; the host's line below it. (After the failed load no
        # song plays: `<` starts the queue's song again.)
        tmux.run("resize-window", "-t", "test", "-x", "120", "-y", "60")
        tmux.send("<")
        lines = tmux.wait_for(lambda lines: len(lines) == 60 and
                              lines[9].find("Title: Night Drive") == 20 + 8 and
                              "night-drive.sop" in lines[50],
                              "the whole screen centred, the host's line below it")
        coloured = tmux.screen(colours=True)
        check("\x1b[48;2;40;61;81m" in coloured[0] or "48;2;40;61;81" in coloured[0],
              "the margin in the backdrop's colour: " + repr(coloured[0][:80]))

        tmux.send("M-x")
        tmux.wait_text("EXITED-0")
    except AssertionError as error:
        failures.append(str(error))
    finally:
        tmux.close()
        shutil.rmtree(folder, ignore_errors=True)
    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
