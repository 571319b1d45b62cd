#!/usr/bin/env python3
"""The terminal display, driven as a person would: the screentest tool runs in
tmux, its screen is read back with capture-pane, keys are typed with
send-keys, and the terminal must come back as it was after the tool quits.

Usage: screen_terminal_test.py BUILD_DIR    (exits 77, skipped, without tmux)
"""
import os
import signal
import sys

import e2e_rig


def main():
    e2e_rig.skip_without("tmux")
    tool = os.path.join(e2e_rig.build_dir(), "src", "screentest")
    if not os.access(tool, os.X_OK):
        print(f"{tool} is missing")
        return 1
    tmux = e2e_rig.Tmux("screen-test", COLORTERM="truecolor", TERM="xterm-256color")
    failures = e2e_rig.Failures()
    check = failures.check

    def wait_for(what):
        return tmux.wait_text(what, timeout=10.0)

    def start():
        tmux.start(f"ulimit -c 0; {tool} --ui terminal; echo TOOL-EXITED-$?; "
                   "stty -a | tr ' ' '\\n' | grep -x -- -*icanon; sleep 60", rows=52)
        return wait_for("fmdeck screen test")

    def check_restored(lines, status):
        check(any(f"TOOL-EXITED-{status}" in line for line in lines), f"exit status {status}")
        check(not any("-icanon" in line for line in lines), "canonical mode restored")
        check(not any("fmdeck screen test" in line for line in lines),
              "the alternate screen is gone")

    try:
        lines = start()
        check(lines[0].startswith("  fmdeck screen test: box styles"), "title row: " + lines[0])
        check("BOX_THICK 1" in lines[4] and "BOX_THIN 0" in lines[4], "box labels: " + lines[4])
        check("┌────" in lines[2], "the thin box's top edge: " + lines[2])
        check("ABBCCDD" in lines[13], "glyph row 0x40: " + lines[13])
        check("0 black      DAC  0" in lines[21], "palette row: " + lines[21])
        check("6 steel      DAC 20" in lines[27], "palette row 6: " + lines[27])
        check(len(lines) >= 50 and "keys read: 0" in lines[49], "status row")

        # Keys typed into the terminal arrive as the player's key codes.
        for keys, code in [("Up", "0x148"), ("S-Down", "0x350"), ("M-s", "0x11F"),
                           ("PPage", "0x149"), ("End", "0x14F"), ("Enter", "0x00D"),
                           ("a", "0x061")]:
            tmux.send(keys)
            lines = wait_for(f"last key: {code}")

        # Smaller, if only by one column or one row: what of the screen fits,
        # its text first, until the terminal is large enough again. Exactly
        # 80x50 is.
        for columns, rows in [(60, 20), (79, 50), (80, 49)]:
            tmux.run("resize-window", "-t", "test", "-x", str(columns), "-y", str(rows))
            lines = tmux.wait_for(lambda lines: len(lines) == rows and
                                  lines[0].startswith("  fmdeck screen test"),
                                  f"the screen's top at {columns}x{rows}", timeout=10.0)
            check(not any("needs a terminal" in line for line in lines),
                  f"the screen, not a message, at {columns}x{rows}")
        tmux.run("resize-window", "-t", "test", "-x", "80", "-y", "50")
        # The picture is painted from the top: wait for its last row, since a
        # busy machine may show the first rows before the rest arrives.
        lines = wait_for("keys read: 7")
        check("fmdeck screen test" in lines[0], "the picture is back whole: " + lines[0])
        check("keys read: 7" in lines[49], "the picture is back whole: " + lines[49])

        # Alt+P opens the file browser over the screen; Esc closes it and
        # puts the screen back.
        tmux.send("M-p")
        lines = wait_for("Load W1M/SOP/IMS(Not Yet..)")
        check(any("..          ┃<-DIR->┃" in line for line in lines), "the parent directory's line")
        tmux.send("Escape")
        lines = wait_for("browser: cancelled")
        check(not any("Load W1M/SOP/IMS" in line for line in lines), "the window is gone")
        check("BOX_THICK 1" in lines[4], "the screen under it is back: " + lines[4])

        # Alt+X quits; the terminal is restored (canonical mode back on, no
        # alternate screen) and nothing typed reaches the shell.
        tmux.send("M-x")
        lines = wait_for("TOOL-EXITED-")
        check(any("screentest: 8 keys read" in line for line in lines), "the tool's last word")
        check_restored(lines, 0)
        tmux.run("kill-session", "-t", "test")

        # Killed by a signal, or crashing: the terminal comes back all the same.
        for name, number, status in [("SIGTERM", signal.SIGTERM, 143),
                                     ("SIGHUP", signal.SIGHUP, 129),
                                     ("SIGSEGV", signal.SIGSEGV, None)]:
            start()
            os.kill(tmux.process("screentest"), number)
            lines = wait_for("TOOL-EXITED-")
            if status is None:
                status = next(line for line in lines if "TOOL-EXITED-" in line).split("-")[-1]
                check(status != "0", f"{name}: the crash shows in the exit status")
            check_restored(lines, status)
            if failures:
                failures.append(f"(after {name})")
                break
            tmux.run("kill-session", "-t", "test")
    finally:
        tmux.close()

    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
