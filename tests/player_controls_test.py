#!/usr/bin/env python3
"""The host's controls around the player, tried in a terminal as a user
would: Space pauses (the position stands, the title says so) and plays
again; ], } and [ move the position by their 5, 60 and 5 seconds; > and <
change songs; the digits mute tracks; ? shows the host's keys until the next
key; a queue of two songs with --loops 1 moves on by itself and ends as
Alt+X does; and with SDL's disk audio driver, the live sound of a track muted
by its key is silence.

Usage: player_controls_test.py BUILD_DIR    (exits 77, skipped, without tmux)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import e2e_rig

STATUS_MARK = "AccelTempo:"
POSITION = re.compile(r"\.sop - (\d+):(\d\d)")
EXITED = re.compile(r"^EXITED-(\d+)$")


def main():
    e2e_rig.skip_without("tmux")
    build_dir = e2e_rig.build_dir()
    fmdeck = os.path.join(build_dir, "src", "fmdeck")
    demo = os.path.join(build_dir, "demo")
    if not os.path.exists(fmdeck) or not os.path.exists(os.path.join(demo, "night-drive.sop")):
        print("fmdeck or its demo songs are missing")
        return 1
    folder = tempfile.mkdtemp(prefix="fmdeck-controls-test-")
    for name, song in [("a.sop", "harbour-lights.sop"), ("b.sop", "night-drive.sop")]:
        shutil.copy(os.path.join(demo, song), os.path.join(folder, name))
    # Two songs of a pass of 2.2 seconds, for the queue that moves on.
    short = os.path.join(e2e_rig.SOURCE_DIR, "tests", "songs", "short.score")
    for name in ["c.sop", "d.sop"]:
        if subprocess.run([os.path.join(build_dir, "src", "sopcompile"), short,
                           os.path.join(folder, name)]).returncode != 0:
            print("sopcompile cannot make the short song")
            return 1

    failures = e2e_rig.Failures()
    check = failures.check
    tmux = e2e_rig.Tmux("controls-test")

    def seconds():
        found = POSITION.search(tmux.title())
        return int(found[1]) * 60 + int(found[2]) if found else None

    def wait_title(test, what, timeout=10.0):
        deadline = time.monotonic() + timeout
        title = ""
        while time.monotonic() < deadline:
            title = tmux.title()
            if test(title):
                return title
            time.sleep(0.05)
        raise AssertionError(f"never saw {what}; the title was {title!r}")

    def status_line():
        return next((line for line in tmux.screen() if STATUS_MARK in line), None)

    def seek(key, amount, what):
        """The key, and the position once the title shows the seek (a slow
        build takes its time to run the machine ahead)."""
        before = seconds()
        tmux.send(key)
        try:
            wait_title(lambda t: abs((seconds() or before) - before) >= abs(amount) - 1,
                       f"{what}'s seek", timeout=30)
        except AssertionError:
            pass
        after = seconds()
        check(before is not None and after is not None and
              amount - 1 <= after - before <= amount + 2,
              f"{what} moves the position by {amount} s: {before} then {after}")

    def exited():
        lines = tmux.wait_for(lambda lines: any(EXITED.match(line.strip()) for line in lines),
                              "the player's end", timeout=20)
        return [m.group(1) for m in (EXITED.match(line.strip()) for line in lines) if m]

    try:
        tmux.start_shell([("ASAN_OPTIONS", "detect_leaks=0")])
        tmux.send(f"cd '{folder}'", "Enter")

        # Pause, the seeks, the songs, the mutes and the help.
        tmux.send(f"'{fmdeck}' --ui terminal a.sop b.sop; echo EXITED-$?", "Enter")
        tmux.wait_text("Title: Harbour Lights")
        wait_title(lambda t: (seconds() or 0) >= 2, "two seconds played")
        tmux.send("Space")
        wait_title(lambda t: "paused" in t, "paused in the title")
        time.sleep(0.3)  # the screen's last picture before the pause arrives
        held, at = status_line(), seconds()
        time.sleep(1.2)
        check(status_line() == held and seconds() == at, "the position stands while paused")
        tmux.send("Space")
        wait_title(lambda t: "paused" not in t, "paused gone")
        tmux.wait_for(lambda lines: status_line() != held, "the position moving again")
        seek("]", 5, "]")
        if not e2e_rig.sanitized(build_dir):  # a minute of the chip takes long there
            seek("}", 60, "}")
            check("(pass 2)" in tmux.title(),
                  f"past the song's end, its second pass: {tmux.title()}")
        seek("[", -5, "[")
        tmux.send(">")
        wait_title(lambda t: "b.sop" in t and "[2/2]" in t, "the next song")
        tmux.wait_text("Title: Night Drive")
        tmux.send("<")
        wait_title(lambda t: "a.sop" in t and "[1/2]" in t, "the previous song")
        tmux.send("3")
        wait_title(lambda t: "muted 3" in t, "track 3 muted")
        tmux.send("!")
        wait_title(lambda t: "muted 3, 11" in t, "track 11 muted too")
        tmux.send("3")
        wait_title(lambda t: "muted 11" in t and "muted 3" not in t, "track 3 heard again")
        tmux.send("?")
        tmux.wait_text("fmdeck's own keys")
        check(not any("Title: Harbour Lights" in line for line in tmux.screen()),
              "the help stands instead of the screen")
        tmux.send("Down")  # closes the help and does nothing else
        tmux.wait_text("Title: Harbour Lights")
        check(not any("fmdeck's own keys" in line for line in tmux.screen()), "the help is gone")
        check("MasterVol:100%" in (status_line() or ""), "the key that closed it did nothing else")
        tmux.send("M-x")
        check(exited() == ["0"], "Alt+X ends the player")

        # A queue of two with --loops 1 moves on after the pass and ends.
        tmux.send("clear", "Enter")
        tmux.send(f"'{fmdeck}' --ui terminal --loops 1 --start 0:00.5 c.sop d.sop; echo EXITED-$?",
                  "Enter")
        wait_title(lambda t: "c.sop" in t and "(pass 1 of 1) [1/2]" in t, "the first song")
        wait_title(lambda t: "d.sop" in t and "[2/2]" in t, "the second song, by itself")
        check(exited() == ["0"], "after the last song the player ends with 0")
        check(any("GoodBye" in line for line in tmux.screen()), "as Alt+X ends it")

        # The live sound, on SDL's disk driver: one track heard, then muted.
        tmux.send("clear", "Enter")
        raw = os.path.join(folder, "sound.raw")
        tmux.send(f"SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='{raw}' '{fmdeck}' --ui terminal "
                  f"--mute 2-20 a.sop; echo EXITED-$?", "Enter")
        tmux.wait_text("Title: Harbour Lights")
        wait_title(lambda t: (seconds() or 0) >= 3, "three seconds played")
        heard = os.path.getsize(raw)
        tmux.send("1")
        wait_title(lambda t: "muted 1-20" in t, "every track muted")
        muted_from = os.path.getsize(raw) + 48000 * 4 * 3 // 10  # what was queued, and more
        time.sleep(1.5)
        tmux.send("M-x")
        check(exited() == ["0"], "the player with the disk driver ends with 0")
        with open(raw, "rb") as f:
            sound = f.read()
        check(any(sound[:heard]), "the track was heard before its key")
        check(len(sound) > muted_from + 40000, f"the sound went on: {len(sound)} bytes")
        check(not any(sound[muted_from:]), "after its key the track is silent")
    except AssertionError as error:
        failures.append(str(error))
    finally:
        tmux.close()
        shutil.rmtree(folder, ignore_errors=True)
    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
