#!/usr/bin/env python3
"""The player as desktops reach it, on a session bus of the test's own
(dbus-run-session), through playerctl and gdbus as a desktop would: the
title, file and length; pause (status Paused, the screen still, the position
standing) and play; SetPosition and Seek (a stale track and a run too far
are refused); the volume in the program's own 2-percent steps, on the
screen too; the next song; Stop (paused at the start); the Seeked and
PropertiesChanged signals that gdbus monitor hears; a second player under
an instance name, whose seek past the end of a song of --loops 1 goes on to
the next; Quit, which ends the player as Alt+X does; and, with a bus
address that leads nowhere, a player that says nothing of it.

Usage: mpris_test.py BUILD_DIR    (exits 77, skipped, without tmux, dbus,
playerctl or gdbus)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import e2e_rig

OWN_BUS = "FMDECK_MPRIS_TEST_BUS"
NAME = "org.mpris.MediaPlayer2.fmdeck"
PLAYER = "org.mpris.MediaPlayer2.Player"
MASTER_VOL = re.compile(r"MasterVol:(\d+)%")
EXITED = re.compile(r"^EXITED-(\d+)$")


def playerctl(*args, player="fmdeck"):
    """playerctl's answer, stripped; its error text when it fails."""
    done = subprocess.run(["playerctl", "-p", player, *args], capture_output=True, text=True,
                          timeout=30)
    return done.stdout.strip() if done.returncode == 0 else "ERROR " + done.stderr.strip()


def gdbus_call(method, *args, name=NAME):
    """A call of the player's object; what gdbus prints, or its error."""
    done = subprocess.run(["gdbus", "call", "--session", "--dest", name, "--object-path",
                           "/org/mpris/MediaPlayer2", "--method", method, *args],
                          capture_output=True, text=True, timeout=30)
    return done.stdout.strip() if done.returncode == 0 else "ERROR " + done.stderr.strip()


def wait_until(test, what, timeout=15.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = test()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"never saw {what}")


def position():
    answer = playerctl("position")
    return float(answer) if not answer.startswith("ERROR") else None


def main():
    e2e_rig.skip_without("tmux", "dbus-run-session", "playerctl", "gdbus")
    if os.environ.get(OWN_BUS) != "1":
        os.environ[OWN_BUS] = "1"
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable,
                                       os.path.abspath(__file__), e2e_rig.build_dir()])
    build_dir = e2e_rig.build_dir()
    fmdeck = os.path.join(build_dir, "src", "fmdeck")
    demo = os.path.join(build_dir, "demo")
    if not os.path.exists(fmdeck) or not os.path.exists(os.path.join(demo, "night-drive.sop")):
        print("fmdeck or its demo songs are missing")
        return 1
    folder = tempfile.mkdtemp(prefix="fmdeck-mpris-test-")
    for name, song in [("a.sop", "harbour-lights.sop"), ("b.sop", "night-drive.sop")]:
        shutil.copy(os.path.join(demo, song), os.path.join(folder, name))
    failures = e2e_rig.Failures()
    check = failures.check
    bus = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    tmux = e2e_rig.Tmux("mpris-test")
    monitor_log = os.path.join(folder, "monitor.txt")
    monitor = None

    def exit_statuses(target="test"):
        lines = tmux.wait_for(lambda lines: any(EXITED.match(line.strip()) for line in lines),
                              "the player's end", target=target)
        return [m.group(1) for m in (EXITED.match(line.strip()) for line in lines) if m]

    try:
        tmux.start_shell([("DBUS_SESSION_BUS_ADDRESS", bus)])
        tmux.send(f"cd '{folder}'", "Enter")
        with open(monitor_log, "w") as log:
            monitor = subprocess.Popen(["gdbus", "monitor", "--session", "--dest", NAME],
                                       stdout=log, stderr=subprocess.STDOUT)
        tmux.send(f"'{fmdeck}' --ui terminal a.sop b.sop 2>errors; echo EXITED-$?", "Enter")
        tmux.wait_text("MasterVol:")
        wait_until(lambda: playerctl("status") == "Playing", "the status Playing")

        # What plays: the title, the file, the length once measured.
        check(playerctl("metadata", "title") == "Harbour Lights",
              f"the title: {playerctl('metadata', 'title')!r}")
        check(playerctl("metadata", "xesam:url") == "file://" + os.path.join(folder, "a.sop"),
              f"the file's URL: {playerctl('metadata', 'xesam:url')!r}")
        length = wait_until(lambda: playerctl("metadata", "mpris:length").isdigit() and
                            int(playerctl("metadata", "mpris:length")), "the length")
        check(40_000_000 < length < 42_000_000, f"a pass of Harbour Lights lasts 40.6 s: {length}")
        check(playerctl("metadata", "mpris:trackid").strip("'").startswith("/org/fmdeck/track/"),
              f"the track's id: {playerctl('metadata', 'mpris:trackid')!r}")

        # Pause: the status, the screen and the position stand still.
        check(playerctl("pause") == "", "Pause")
        check(playerctl("status") == "Paused", f"the status once paused: {playerctl('status')}")
        time.sleep(0.3)
        screen, at = tmux.screen(), position()
        time.sleep(1.0)
        check(tmux.screen() == screen, "the screen stands still while paused")
        check(at is not None and position() == at, f"the position stands: {at}, {position()}")

        # Positions: SetPosition, Seek both ways (back to the start at most),
        # and two that are refused.
        playerctl("position", "20")
        check(position() == 20.0, f"SetPosition to 20 s: {position()}")
        playerctl("position", "5+")
        check(position() == 25.0, f"Seek 5 s ahead: {position()}")
        playerctl("position", "30-")
        check(position() == 0.0, f"Seek 30 s back stops at the start: {position()}")
        playerctl("position", "12")
        track = playerctl("metadata", "mpris:trackid")
        gdbus_call(f"{PLAYER}.SetPosition", "/org/fmdeck/track/999", "5000000")
        check(position() == 12.0, f"a SetPosition of another track is stale: {position()}")
        far = gdbus_call(f"{PLAYER}.Seek", "100000000000")
        check(far.startswith("ERROR") and "cannot go there" in far, f"a seek too far: {far!r}")
        check(position() == 12.0, f"the seek too far changed nothing: {position()}")

        # The volume in the program's own steps, as the screen shows it.
        def master_vol():
            found = [MASTER_VOL.search(line) for line in tmux.screen()]
            return next((int(m[1]) for m in found if m), None)

        playerctl("volume", "0.5")
        check(playerctl("volume") == "0.500000", f"the volume 0.5: {playerctl('volume')}")
        wait_until(lambda: master_vol() == 50, "MasterVol:050% on the screen", timeout=5)
        playerctl("volume", "0.37")
        stepped = float(playerctl("volume"))
        check(stepped in (0.36, 0.38), f"0.37 becomes the nearest step: {stepped}")
        gdbus_call("org.freedesktop.DBus.Properties.Set", PLAYER, "Volume", "<-1.0>")
        check(playerctl("volume") == "0.000000", f"below 0 is 0: {playerctl('volume')}")
        playerctl("volume", "3")
        check(playerctl("volume") == "1.000000", f"above 1 is 1: {playerctl('volume')}")

        # Play again, then the next song, then Stop.
        playerctl("play")
        check(playerctl("status") == "Playing", f"Play: {playerctl('status')}")
        time.sleep(0.5)
        check((position() or 0) > 12.2, f"the song plays on: {position()}")
        playerctl("next")
        wait_until(lambda: playerctl("metadata", "title") == "Night Drive", "the next song")
        check(playerctl("metadata", "mpris:trackid") != track, "the next song is another track")
        playerctl("stop")
        check(playerctl("status") == "Paused" and position() == 0.0,
              f"Stop pauses at the start: {playerctl('status')}, {position()}")

        # A second player takes a name of its own; past the end of its song
        # of one pass, a seek goes on to the next song.
        tmux.run("new-window", "-t", "test", "-n", "second",
                 e2e_rig.clean_shell([("DBUS_SESSION_BUS_ADDRESS", bus)],
                                     f"cd '{folder}' && '{fmdeck}' --ui terminal --loops 1 "
                                     "b.sop a.sop"))
        second = wait_until(lambda: next((name for name in
                                          playerctl("-l", player="%any").split()
                                          if name.startswith("fmdeck.instance")), None),
                            "the second player's instance name")
        wait_until(lambda: playerctl("metadata", "mpris:length", player=second).isdigit(),
                   "the second player's length")
        playerctl("position", "1000+", player=second)
        wait_until(lambda: playerctl("metadata", "title", player=second) == "Harbour Lights",
                   "the second player's next song")
        check(playerctl("metadata", "title") == "Night Drive", "the first player plays on")
        gdbus_call("org.mpris.MediaPlayer2.Quit", name="org.mpris.MediaPlayer2." + second)

        # Quit ends the first as Alt+X does.
        check(gdbus_call("org.mpris.MediaPlayer2.Quit") == "()", "Quit")
        check(exit_statuses() == ["0"], "Quit ends the player with status 0")
        with open(os.path.join(folder, "errors")) as errors:
            said = errors.read()
        check("bus" not in said.lower() and "mpris" not in said.lower(),
              f"the player says nothing of the bus: {said!r}")

        # The signals that desktops follow.
        time.sleep(0.3)
        monitor.terminate()
        monitor.wait()
        with open(monitor_log) as log:
            heard = log.read()
        for what, text in [
            ("Seeked to 20 s", f"{PLAYER}.Seeked (int64 20000000,)"),
            ("Seeked back to the start", f"{PLAYER}.Seeked (int64 0,)"),
            ("PropertiesChanged of the status", "'PlaybackStatus': <'Paused'>"),
            ("PropertiesChanged of the volume", "'Volume': <0.5>"),
            ("PropertiesChanged of the next song's metadata", "<'Night Drive'>"),
        ]:
            check(text in heard, f"the monitor heard {what}: {text!r} in:\n{heard}")
        check("Position" not in heard, "the position is never published")

        # With a bus address that leads nowhere, nothing is said of it.
        tmux.send("clear", "Enter")
        tmux.send(f"DBUS_SESSION_BUS_ADDRESS=unix:path='{folder}/none' '{fmdeck}' --ui terminal "
                  "a.sop 2>errors; echo EXITED-$?", "Enter")
        tmux.wait_text("MasterVol:")
        tmux.send("M-x")
        check(exit_statuses() == ["0"], "the player without a bus ends as it should")
        with open(os.path.join(folder, "errors")) as errors:
            said = [line for line in errors.read().splitlines() if "no sound" not in line]
        check(said == [], f"without a bus the player says nothing: {said}")
    except AssertionError as e:
        failures.append(str(e))
    finally:
        if monitor is not None and monitor.poll() is None:
            monitor.kill()
        tmux.close()
        shutil.rmtree(folder, ignore_errors=True)
    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
