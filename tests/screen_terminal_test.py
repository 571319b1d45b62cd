#!/usr/bin/env python3
"""The terminal display, driven as a person would: the screentest tool runs in
tmux, its screen is read back with capture-pane, keys are typed with
send-keys, and the terminal must come back as it was after the tool quits.

Usage: screen_terminal_test.py BUILD_DIR    (exits 77, skipped, without tmux)
"""
import os
import shutil
import signal
import subprocess
import sys
import time

SKIP = 77


def main():
    if shutil.which("tmux") is None:
        print("tmux is not installed: skipped")
        return SKIP
    build_dir = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("FMDECK_BINARY_DIR", "build")
    tool = os.path.join(build_dir, "src", "screentest")
    if not os.access(tool, os.X_OK):
        print(f"{tool} is missing")
        return 1
    socket = f"fmdeck-screen-test-{os.getpid()}"
    tmux = ["tmux", "-L", socket, "-f", "/dev/null"]
    env = dict(os.environ, COLORTERM="truecolor", TERM="xterm-256color")

    def run(*args):
        return subprocess.run(tmux + list(args), env=env, check=True, capture_output=True,
                              text=True).stdout

    def screen():
        return run("capture-pane", "-p", "-t", "test").splitlines()

    def wait_for(what, timeout=10.0):
        deadline = time.monotonic() + timeout
        lines = []
        while time.monotonic() < deadline:
            lines = screen()
            if any(what in line for line in lines):
                return lines
            time.sleep(0.05)
        raise AssertionError(f"never saw {what!r}; the screen was:\n" + "\n".join(lines))

    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)

    def start():
        run("new-session", "-d", "-s", "test", "-x", "90", "-y", "52",
            f"ulimit -c 0; {tool} --ui terminal; echo TOOL-EXITED-$?; "
            "stty -a | tr ' ' '\\n' | grep -x -- -*icanon; sleep 60")
        return wait_for("fmdeck screen test")

    def tool_pid():
        pane = run("display-message", "-p", "-t", "test", "#{pane_pid}").strip()
        children = subprocess.run(["pgrep", "-P", pane, "-x", "screentest"],
                                  capture_output=True, text=True).stdout.split()
        return int(children[0])

    def check_restored(lines, status):
        check(any(f"TOOL-EXITED-{status}" in line for line in lines), f"exit status {status}")
        check(not any("-icanon" in line for line in lines), "canonical mode restored")
        check(not any("fmdeck screen test" in line for line in lines),
              "the alternate screen is gone")

    try:
        lines = start()
        check(lines[0].startswith("  fmdeck screen test: box styles"), "title row: " + lines[0])
        check("BOX_THICK 1" in lines[4] and "BOX_THIN 0" in lines[4], "box labels: " + lines[4])
        check("▔▔▔▔" in lines[2], "the thin box's top edge: " + lines[2])
        check("ABBCCDD" in lines[13], "glyph row 0x40: " + lines[13])
        check("0 black      DAC  0" in lines[21], "palette row: " + lines[21])
        check("6 steel      DAC 20" in lines[27], "palette row 6: " + lines[27])
        check(len(lines) >= 50 and "keys read: 0" in lines[49], "status row")

        # Keys typed into the terminal arrive as the player's key codes.
        for keys, code in [("Up", "0x148"), ("S-Down", "0x350"), ("M-s", "0x11F"),
                           ("PPage", "0x149"), ("End", "0x14F"), ("Enter", "0x00D"),
                           ("a", "0x061")]:
            run("send-keys", "-t", "test", keys)
            lines = wait_for(f"last key: {code}")

        # Too small, if only by one column or one row: a message naming the
        # size until the terminal is large enough again. Exactly 80x50 is.
        for columns, rows in [(60, 20), (79, 50), (80, 49)]:
            run("resize-window", "-t", "test", "-x", str(columns), "-y", str(rows))
            lines = wait_for(f"{columns}x{rows}")
            check(any("needs a terminal of at least 80x50" in line for line in lines),
                  f"the message at {columns}x{rows}")
        run("resize-window", "-t", "test", "-x", "80", "-y", "50")
        # The picture is painted from the top: wait for its last row, since a
        # busy machine may show the first rows before the rest arrives.
        lines = wait_for("keys read: 7")
        check("fmdeck screen test" in lines[0], "the picture is back whole: " + lines[0])
        check("keys read: 7" in lines[49], "the picture is back whole: " + lines[49])

        # Alt+P opens the file browser over the screen; Esc closes it and
        # puts the screen back.
        run("send-keys", "-t", "test", "M-p")
        lines = wait_for("Load W1M/SOP/IMS(Not Yet..)")
        check(any("..          ║<-DIR->║" in line for line in lines), "the parent directory's line")
        run("send-keys", "-t", "test", "Escape")
        lines = wait_for("browser: cancelled")
        check(not any("Load W1M/SOP/IMS" in line for line in lines), "the window is gone")
        check("BOX_THICK 1" in lines[4], "the screen under it is back: " + lines[4])

        # Alt+X quits; the terminal is restored (canonical mode back on, no
        # alternate screen) and nothing typed reaches the shell.
        run("send-keys", "-t", "test", "M-x")
        lines = wait_for("TOOL-EXITED-")
        check(any("screentest: 8 keys read" in line for line in lines), "the tool's last word")
        check_restored(lines, 0)
        run("kill-session", "-t", "test")

        # Killed by a signal, or crashing: the terminal comes back all the same.
        for name, number, status in [("SIGTERM", signal.SIGTERM, 143),
                                     ("SIGHUP", signal.SIGHUP, 129),
                                     ("SIGSEGV", signal.SIGSEGV, None)]:
            start()
            os.kill(tool_pid(), number)
            lines = wait_for("TOOL-EXITED-")
            if status is None:
                status = next(line for line in lines if "TOOL-EXITED-" in line).split("-")[-1]
                check(status != "0", f"{name}: the crash shows in the exit status")
            check_restored(lines, status)
            if failures:
                failures.append(f"(after {name})")
                break
            run("kill-session", "-t", "test")
    finally:
        subprocess.run(tmux + ["kill-server"], env=env, capture_output=True)

    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
