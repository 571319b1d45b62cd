#!/usr/bin/env python3
"""Names on the terminal read as they were written: a song titled
"Test [Mix] Öl ä £5" and a folder named "Ünïcödé-folder" shown by the
player in tmux read back exactly through capture-pane, brackets, accented
letters and currency signs as themselves; in the C locale as plain ASCII,
and with ambiguous characters two columns wide as narrow stand-ins, the
layout in its place each time. Without COLORTERM (tmux's default) the
screen's blue-grey takes its nearest entry of the 256-colour palette.

Usage: terminal_names_test.py BUILD_DIR    (exits 77, skipped, without tmux)
"""
import os
import shutil
import sys
import tempfile
import time

import e2e_rig

X0, Y0 = 6, 8  # the player panel's corner
TITLE = "Test [Mix] Öl ä £5"
# The title as the song file holds it, in code page 437.
TITLE_BYTES = TITLE.encode("cp437")
FOLDER = "Ünïcödé-folder"


def main():
    e2e_rig.skip_without("tmux")
    build_dir = e2e_rig.build_dir()
    fmdeck = os.path.join(build_dir, "src", "fmdeck")
    demo = os.path.join(build_dir, "demo", "harbour-lights.sop")
    folder = tempfile.mkdtemp(prefix="fmdeck-names-test-")
    song = bytearray(open(demo, "rb").read())
    at = song.index(b"Harbour Lights\0")
    song[at:at + 31] = TITLE_BYTES.ljust(31, b"\0")
    open(os.path.join(folder, "mix.sop"), "wb").write(song)
    os.mkdir(os.path.join(folder, FOLDER))

    failures = e2e_rig.Failures()
    check = failures.check
    tmux = e2e_rig.Tmux("names-test", COLORTERM=None)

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
            tmux.start_shell([("LANG", locale)])
            tmux.send(f"cd '{folder}' && {fmdeck} --ui terminal {options} mix.sop; "
                      "echo EXITED-$?", "Enter")
            # The song's title replaces the frame's once the song plays; the
            # screen is painted from the top, so the status line last.
            lines = tmux.wait_for(lambda lines: len(lines) > Y0 + 25 and "Title: " + title in
                                  lines[Y0 + 1] and "Tempo:" in lines[Y0 + 25],
                                  f"{where}: the title {title!r} in its row")
            row = lines[Y0 + 1]
            check(row[X0 + 2:].startswith("Title: " + title), f"{where}: the title row: {row!r}")
            check(lines[Y0][X0:X0 + 3] == corner, f"{where}: the panel's corner: {lines[Y0]!r}")
            status = next((line for line in lines if "Tempo:" in line), "")
            check(status.find("Tempo:") == X0 + 13, f"{where}: the status line: {status!r}")
            if locale == "C.UTF-8" and not options:
                # The whole screen's background, colour 3 (10, 15, 20 of 63):
                # the entry nearest to it by CIEDE2000, the grey 58, 58, 58
                # (11.2 away; the steel blue 0, 95, 135 is 13.5).
                top = tmux.screen(colours=True)[0]
                check("48;5;237m" in top, f"{where}: the background in 256 colours: {top[:60]!r}")
            tmux.send("M-p")
            lines = tmux.wait_for(lambda lines: any("<-DIR->" in line and ".." not in line
                                                    for line in lines),
                                  f"{where}: the folder's line")
            shown = next(line for line in lines if "<-DIR->" in line and ".." not in line)
            check(folder_line in shown, f"{where}: the folder's line: {shown!r}")
            print(f"{where}:\n  {row.strip()}\n  {shown.strip()}")
            tmux.send("Escape")
            time.sleep(0.3)
            tmux.send("M-x")
            tmux.wait_text("EXITED-0")
            tmux.run("kill-session", "-t", "test")
    except AssertionError as error:
        failures.append(str(error))
    finally:
        tmux.close()
        shutil.rmtree(folder, ignore_errors=True)
    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
