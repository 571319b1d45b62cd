#!/usr/bin/env python3
"""Where the player meets the host, tried in a terminal as a user would: fmdeck
runs in an interactive shell in tmux and is ended by Alt+X and by signals,
suspended and continued, given songs that are FIFOs, driven with Alt keys as
terminals send them, started with its output redirected, refused on a dumb
terminal, and left behind by a terminal that closes.

After every end, `stty -g` must read as before the start, and the exit status
must be 128 + the signal's number for a signal.

Usage: player_host_test.py BUILD_DIR    (exits 77, skipped, without tmux)
"""
import os
import re
import shutil
import signal
import sys
import tempfile
import time

import e2e_rig

STATUS_MARK = "AccelTempo:"
# What the shell prints after the player, not the command line that asks it.
EXITED = re.compile(r"^EXITED-(\d+)$")
STTY = re.compile(r"^STTY-(SAME|DIFFERENT)$")


def main():
    e2e_rig.skip_without("tmux")
    build_dir = e2e_rig.build_dir()
    fmdeck = os.path.join(build_dir, "src", "fmdeck")
    demo = os.path.join(build_dir, "demo")
    if not os.path.exists(fmdeck) or not os.path.exists(os.path.join(demo, "harbour-lights.sop")):
        print("fmdeck or its demo song is missing")
        return 1
    folder = tempfile.mkdtemp(prefix="fmdeck-host-test-")
    shutil.copy(os.path.join(demo, "harbour-lights.sop"), os.path.join(folder, "song.sop"))
    shutil.copy(os.path.join(demo, "harbour-lights.sop"), os.path.join(folder, "swap.sop"))
    os.mkfifo(os.path.join(folder, "fifo.sop"))

    failures = e2e_rig.Failures()
    check = failures.check
    tmux = e2e_rig.Tmux("host-test")

    def status_line():
        return next((line for line in tmux.screen() if STATUS_MARK in line), None)

    def start(arguments, settle="Title: Harbour Lights"):
        """Runs fmdeck from a shell that is not interactive (an interactive
        one puts the terminal's settings back itself after a job that a
        signal killed); after it, the exit status and whether the terminal's
        settings are as they were."""
        tmux.send("clear", "Enter")
        tmux.wait_for(lambda lines: not any("STTY" in line for line in lines), "a clear screen")
        tmux.send(f"bash -c 'stty -g > before; {arguments}; echo EXITED-$?; stty -g > after; "
                  "cmp -s before after && echo STTY-SAME || echo STTY-DIFFERENT'", "Enter")
        if settle:
            tmux.wait_text(settle)

    def ended(status, what):
        lines = tmux.wait_for(lambda lines: any(STTY.match(line.strip()) for line in lines),
                              f"{what}: the end", timeout=10)
        text = "\n".join(lines)
        statuses = [m.group(1) for m in (EXITED.match(line.strip()) for line in lines) if m]
        if status is None:
            check(len(statuses) == 1 and statuses[0] != "0",
                  f"{what}: the crash shows in the exit status; the screen was:\n{text}")
        else:
            check(statuses == [str(status)],
                  f"{what}: exit status {status} expected; the screen was:\n{text}")
        check(any(line.strip() == "STTY-SAME" for line in lines), f"{what}: stty -g differs after")
        return text

    try:
        # (The X libraries keep some memory to the end on purpose; a
        # sanitizer build would call that a leak.)
        tmux.start_shell([("COLORTERM", "truecolor"), ("ASAN_OPTIONS", "detect_leaks=0")])
        tmux.send(f"ulimit -c 0; cd '{folder}'", "Enter")

        # Alt+X and every signal that ends the process: the terminal as it
        # was; the three that the player takes as a quit print the exit text.
        ends = [("Alt+X", None, 0), ("SIGINT", signal.SIGINT, 130),
                ("SIGTERM", signal.SIGTERM, 143), ("SIGHUP", signal.SIGHUP, 129),
                ("SIGQUIT", signal.SIGQUIT, 131), ("SIGPIPE", signal.SIGPIPE, 141),
                ("SIGUSR1", signal.SIGUSR1, 138), ("a crash (SIGSEGV)", signal.SIGSEGV, None)]
        for what, number, status in ends:
            start(f"{fmdeck} song.sop")
            if number is None:
                tmux.send("M-x")
            else:
                os.kill(tmux.process(), number)
            # A crash ends by the signal (139), or as a sanitizer build
            # reports it.
            text = ended(status, what)
            quits = number in (None, signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
            check(("GoodBye... See You Again! :)_" in text) == quits,
                  f"{what}: the exit text {'missing' if quits else 'printed'}")
            check("Title: Harbour Lights" not in text, f"{what}: the player screen is gone")

        # Ctrl+C from the keyboard, with the browser open.
        start(f"{fmdeck} song.sop")
        tmux.send("M-p")
        tmux.wait_text("Load W1M/SOP/IMS(Not Yet..)")
        tmux.send("C-c")
        ended(130, "Ctrl+C in the browser")

        # SIGTSTP: the shell gets its terminal back; fg brings the player
        # back, repainted, and it still takes keys.
        # (fmdeck alone on its command line: a list would go on while it is
        # stopped.)
        tmux.send("clear; stty -g > before", "Enter")
        tmux.send(f"{fmdeck} song.sop", "Enter")
        tmux.wait_text("Title: Harbour Lights")
        os.kill(tmux.process(), signal.SIGTSTP)
        lines = tmux.wait_text("Stopped")
        check(not any("Title: Harbour Lights" in line for line in lines),
              "suspended: the normal screen is back")
        tmux.send("stty -a | grep -o -- '-\\?icanon'", "Enter")
        lines = tmux.wait_for(lambda lines: any(line.strip() in ("icanon", "-icanon")
                                                for line in lines), "stty's mode")
        check(any(line.strip() == "icanon" for line in lines), "suspended: line mode is back")
        tmux.send("fg", "Enter")
        tmux.wait_text("Title: Harbour Lights")
        before = status_line()
        check(before is not None and "MasterVol:100%" in before, f"repainted: {before}")
        tmux.send("Down")
        tmux.wait_text("MasterVol:098%")
        tmux.send("M-x")
        tmux.wait_text("GoodBye")
        tmux.send("echo EXITED-$?; stty -g > after; "
            "cmp -s before after && echo STTY-SAME || echo STTY-DIFFERENT", "Enter")
        ended(0, "Alt+X after fg")

        # A FIFO named like a song, on the command line: said before the
        # screen opens, and the player never waits on it.
        start(f"{fmdeck} fifo.sop", settle="Title: Designed by doruvex")
        tmux.send("M-x")
        text = ended(1, "a FIFO on the command line")
        check('cannot load "fifo.sop": not a file' in text, "the FIFO is reported: " + text)

        # Alt keys as terminals send them: ESC + letter, ESC + capital (Caps
        # Lock), 8-bit meta as a raw byte and as UTF-8. Each Alt+P opens the
        # browser; the listed file is swapped for a FIFO before Enter.
        start(f"{fmdeck} song.sop")
        for hex_bytes in (["1b", "70"], ["1b", "50"], ["f0"], ["c3", "b0"]):
            tmux.send_bytes(*hex_bytes)
            tmux.wait_text("Load W1M/SOP/IMS(Not Yet..)")
            tmux.send("Escape")
            tmux.wait_for(lambda lines: not any("Load W1M" in line for line in lines),
                     f"the browser closed after {hex_bytes}")
        title = tmux.title()
        check("Harbour Lights - song.sop" in title, "the title names the song: " + title)
        tmux.send_bytes("1b", "53")  # Alt+S, Caps Lock on
        tmux.send("M-p")
        tmux.wait_text("Load W1M/SOP/IMS(Not Yet..)")
        os.remove(os.path.join(folder, "swap.sop"))
        os.mkfifo(os.path.join(folder, "swap.sop"))
        tmux.send("Home", "Down", "Down", "Down", "Enter")
        tmux.wait_for(lambda lines: not any("Load W1M" in line for line in lines),
                 "the browser closed on the swapped file")
        deadline = time.monotonic() + 5
        title = ""
        while time.monotonic() < deadline and "cannot load" not in title:
            title = tmux.title()
            time.sleep(0.05)
        check("cannot load swap.sop: not a file" in title, "the title says why: " + title)
        tmux.send_bytes("c3", "b8")  # Alt+X, 8-bit meta in UTF-8
        text = ended(0, "Alt+X as 8-bit meta")
        check('cannot load "' in text and 'swap.sop": not a file' in text,
              "the browser's failure is said after exit: " + text)

        # Standard output elsewhere: the screen on the terminal, the exit
        # text in the file.
        start(f"{fmdeck} song.sop > log.txt")
        tmux.send_bytes("1b", "58")  # Alt+X, Caps Lock on
        ended(0, "output to a file")
        with open(os.path.join(folder, "log.txt")) as log:
            check("GoodBye... See You Again! :)_" in log.read(), "the exit text is in the file")

        # Sound or a picture is not written onto the terminal through "-";
        # the terminal is as it was.
        for arguments in ("--render - song.sop", "--snapshot - song.sop"):
            start(f"{fmdeck} {arguments}", settle=None)
            text = ended(2, arguments)
            check("standard output is a terminal" in text, f"{arguments}: refused: {text}")

        # A terminal that cannot move its cursor is refused at once.
        for term in ("TERM=dumb", "-u TERM"):
            start(f"env {term} {fmdeck} song.sop", settle=None)
            text = ended(2, term)
            check("--render" in text, f"{term}: the message names --render: {text}")

        # A window needs a display that answers: --ui window fails at once,
        # and --ui auto with a display that is not there uses the terminal.
        start(f"env -u DISPLAY -u WAYLAND_DISPLAY {fmdeck} --ui window song.sop", settle=None)
        text = ended(1, "--ui window without a display")
        check("no X11 or Wayland display answers" in text, "the window's message: " + text)
        start(f"env DISPLAY=:97 {fmdeck} song.sop")
        tmux.send("M-x")
        text = ended(0, "--ui auto with DISPLAY=:97")
        check("DISPLAY=:97); using the" in text.replace("\n", ""),
              "the window's failure is said: " + text)

        # The terminal closes under a player that ignores hangups (nohup):
        # it ends by itself, and does not spin meanwhile.
        tmux.run("new-window", "-d", "-t", "test", "-n", "orphan", e2e_rig.clean_shell(
            command=f"trap '' HUP; cd '{folder}'; exec {fmdeck} song.sop"))
        tmux.wait_text("Title: Harbour Lights", target="test:orphan")
        orphan = tmux.process(target="test:orphan")
        tmux.run("kill-window", "-t", "test:orphan")
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and os.path.exists(f"/proc/{orphan}"):
            try:
                with open(f"/proc/{orphan}/stat") as stat:
                    if stat.read().split()[2] == "Z":
                        break
            except OSError:
                break
            time.sleep(0.05)
        alive = os.path.exists(f"/proc/{orphan}/stat")
        if alive:
            with open(f"/proc/{orphan}/stat") as stat:
                alive = stat.read().split()[2] != "Z"
        check(not alive, "the player outlived its terminal")
        if alive:
            os.kill(orphan, signal.SIGKILL)
    except AssertionError as error:
        failures.append(str(error))
    finally:
        tmux.close()
        shutil.rmtree(folder, ignore_errors=True)

    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
