#!/usr/bin/env python3
"""Names on the terminal read as they were written: a song titled
"Test [Mix] Öl ä £5" and a folder named "Ünïcödé-folder" shown by the
player in tmux read back exactly through capture-pane, brackets, accented
letters and currency signs as themselves; in the C locale as plain ASCII,
and with ambiguous characters two columns wide as narrow stand-ins, the
layout in its place each time. Without COLORTERM (tmux's default) the
screen's blue-grey stays blue in the 256-colour palette.

Usage: terminal_names_test.py BUILD_DIR    (exits 77, skipped, without tmux)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
X0, Y0 = 6, 8  # the player panel's corner
TITLE = "Test [Mix] Öl ä £5"
# The title as the song file holds it, in code page 437.
TITLE_BYTES = TITLE.encode("cp437")
FOLDER = "Ünïcödé-folder"


def main():
    if shutil.which("tmux") is None:
        print("tmux is not installed: skipped")
        return SKIP
    build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    fmdeck = os.path.join(build_dir, "src", "fmdeck")
    demo = os.path.join(build_dir, "demo", "harbour-lights.sop")
    folder = tempfile.mkdtemp(prefix="fmdeck-names-test-")
    song = bytearray(open(demo, "rb").read())
    at = song.index(b"Harbour Lights\0")
    song[at:at + 31] = TITLE_BYTES.ljust(31, b"\0")
    open(os.path.join(folder, "mix.sop"), "wb").write(song)
    os.mkdir(os.path.join(folder, FOLDER))

    socket = f"fmdeck-names-test-{os.getpid()}"
    tmux = ["tmux", "-L", socket, "-f", "/dev/null"]
    env = dict(os.environ, LANG="C.UTF-8")
    for name in ("LC_ALL", "LC_CTYPE", "COLORTERM", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    failures = []

    def run(*args):
        return subprocess.run(tmux + list(args), env=env, check=True, capture_output=True,
                              text=True).stdout

    def screen(colours=False):
        return run("capture-pane", "-p", *(["-e"] if colours else []), "-t", "test").splitlines()

    def wait_for(test, what, timeout=15.0):
        deadline = time.monotonic() + timeout
        lines = []
        while time.monotonic() < deadline:
            lines = screen()
            if test(lines):
                return lines
            time.sleep(0.05)
        raise AssertionError(f"never saw {what}; the screen was:\n" + "\n".join(lines))

    def wait_text(text, timeout=15.0):
        return wait_for(lambda lines: any(text in line for line in lines), repr(text), timeout)

    def check(condition, message):
        if not condition:
            failures.append(message)

    # locale, options, the title, the folder's line and the top-left corner
    # of the panel as they must read
    variants = [
        ("C.UTF-8", "", TITLE, "Ünïcödé-fol»", "┌──"),
        ("C", "", "Test [Mix] Ol a L5", "Unicode-fol>", "+--"),
        ("C.UTF-8", "--ambiguous-width wide", TITLE, "Ünïcöde-fol»", "+--"),
    ]
    try:
        for locale, options, title, folder_line, corner in variants:
            where = f"LANG={locale} {options}".strip()
            run("new-session", "-d", "-s", "test", "-x", "90", "-y", "54",
                f"env -i PATH=/usr/bin:/bin HOME=/tmp TERM=xterm-256color LANG={locale} "
                f"SDL_AUDIODRIVER=dummy PS1='READY$ ' bash --norc --noprofile")
            wait_text("READY$")
            run("send-keys", "-t", "test",
                f"cd '{folder}' && {fmdeck} --ui terminal {options} mix.sop; echo EXITED-$?",
                "Enter")
            # The song's title replaces the frame's once the song plays; the
            # screen is painted from the top, so the status line last.
            lines = wait_for(lambda lines: len(lines) > Y0 + 25 and "Title: " + title in
                             lines[Y0 + 1] and "Tempo:" in lines[Y0 + 25],
                             f"{where}: the title {title!r} in its row")
            row = lines[Y0 + 1]
            check(row[X0 + 2:].startswith("Title: " + title), f"{where}: the title row: {row!r}")
            check(lines[Y0][X0:X0 + 3] == corner, f"{where}: the panel's corner: {lines[Y0]!r}")
            status = next((line for line in lines if "Tempo:" in line), "")
            check(status.find("Tempo:") == X0 + 13, f"{where}: the status line: {status!r}")
            if locale == "C.UTF-8" and not options:
                # The whole screen's background, colour 3 (10, 15, 20 of 63):
                # a steel blue of the cube (0, 95, 135), not a grey.
                check("48;5;24m" in screen(colours=True)[0],
                      f"{where}: the background in 256 colours: {screen(colours=True)[0][:60]!r}")
            run("send-keys", "-t", "test", "M-p")
            lines = wait_for(lambda lines: any("<-DIR->" in line and ".." not in line
                                               for line in lines), f"{where}: the folder's line")
            shown = next(line for line in lines if "<-DIR->" in line and ".." not in line)
            check(folder_line in shown, f"{where}: the folder's line: {shown!r}")
            print(f"{where}:\n  {row.strip()}\n  {shown.strip()}")
            run("send-keys", "-t", "test", "Escape")
            time.sleep(0.3)
            run("send-keys", "-t", "test", "M-x")
            wait_text("EXITED-0")
            run("kill-session", "-t", "test")
    except AssertionError as error:
        failures.append(str(error))
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)
        shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
