#!/usr/bin/env python3
"""The completions of bash, zsh and fish, from the source tree: in an
interactive bash, `fmdeck --ren` and Tab offer --render; each shell offers
every long option that `fmdeck --help` lists, so an option added to the
program cannot be forgotten there; and each offers the values of the
options that take a word from a list, and SOP songs (in any case) and
folders where a song goes.

Bash and fish are asked directly (bash calls the completion function, fish
answers `complete -C`); zsh's completion runs only in its line editor, so
zsh is typed into in tmux, as bash is for the Tab.

Usage: completions_test.py BUILD_DIR   (a shell that is not installed is
skipped; exits 77, skipped, when none is)
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

import e2e_rig

COMPLETIONS = os.path.join(e2e_rig.SOURCE_DIR, "completions")
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

# The words typed after `fmdeck`, and what each shell must offer then (and
# must not: the names after "!"). The folder holds a.SOP, b.sop, notes.txt
# and the folder sub.
CASES = [
    ("--format ", ["wav", "flac", "ogg", "opus", "mp3"]),
    ("--bits ", ["16", "24", "32f"]),
    ("--colors ", ["auto", "24", "256", "16", "8", "none"]),
    ("--terminal-picture ", ["auto", "text", "sixel", "kitty"]),
    ("--ambiguous-width ", ["auto", "narrow", "wide"]),
    ("--ui ", ["auto", "window", "terminal"]),
    ("--tempo 19", ["190", "195", "!200"]),
    ("", ["a.SOP", "b.sop", "sub", "!notes.txt"]),
    ("--render-to ", ["sub", "!a.SOP", "!notes.txt"]),
]


def help_options(build):
    """The long options that `fmdeck --help` lists."""
    text = subprocess.run([os.path.join(build, "src", "fmdeck"), "--help"], capture_output=True,
                          text=True, check=True).stdout
    options = re.findall(r"^  (?:-\w,)?(--[a-z0-9][a-z0-9-]*)", text, re.MULTILINE)
    assert "--render" in options and "--help" in options, text
    return options


def words(lines):
    """The words a shell offered: names, with the trailing slash of a folder
    and fish's description dropped."""
    found = set()
    for line in lines:
        for word in line.split("\t")[0].split():
            found.add(word.rstrip("/"))
    return found


def bash_offers(typed, folder):
    """What bash's completion function gives for `fmdeck TYPED`."""
    script = f"""
source {shlex.quote(BASH_COMPLETION)}
source {shlex.quote(os.path.join(COMPLETIONS, "fmdeck.bash"))}
cd {shlex.quote(folder)}
COMP_LINE={shlex.quote("fmdeck " + typed)}
COMP_POINT=${{#COMP_LINE}}
read -r -a COMP_WORDS <<<"$COMP_LINE"
[[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$((${{#COMP_WORDS[@]}} - 1))
_fmdeck fmdeck "${{COMP_WORDS[COMP_CWORD]}}" "${{COMP_WORDS[COMP_CWORD - 1]}}"
printf '%s\\n' "${{COMPREPLY[@]}}"
"""
    out = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], capture_output=True,
                         text=True, check=True).stdout
    return words(out.splitlines())


def fish_offers(typed, folder):
    script = (f"source {shlex.quote(os.path.join(COMPLETIONS, 'fmdeck.fish'))}; "
              f"complete -C {shlex.quote('fmdeck ' + typed)}")
    out = subprocess.run(["fish", "--no-config", "-c", script], cwd=folder, capture_output=True,
                         text=True, check=True, env=dict(os.environ, HOME=folder)).stdout
    return words(out.splitlines())


def settled(tmux, test, what):
    """The screen once `test` holds of it and it has stood still a moment (a
    shell may draw the line and the listing below it in two writes)."""
    lines = tmux.wait_for(test, what, timeout=10)
    while True:
        time.sleep(0.3)
        again = tmux.screen()
        if again == lines:
            return lines
        lines = tmux.wait_for(test, what, timeout=10)


def cleared(lines, prompt):
    return lines[0].rstrip() == prompt and not any(lines[1:])


class Zsh:
    """An interactive zsh in tmux with the completion system and fmdeck's
    completion loaded, in the folder given; offers() types a line, presses
    Tab and reads what is offered."""

    PROMPT = "GO%"

    def __init__(self, tmux, folder):
        self.tmux = tmux
        tmux.start(f"env -i HOME={shlex.quote(folder)} TERM=xterm PATH=/usr/bin:/bin zsh -f",
                   columns=160, rows=60)
        tmux.send("-l", f"fpath=({shlex.quote(COMPLETIONS)} $fpath); autoload -Uz compinit; "
                  f"compinit -u -D; LISTMAX=0; cd {shlex.quote(folder)}; PS1='GO%% '; clear")
        tmux.send("Enter")
        tmux.wait_for(lambda lines: cleared(lines, self.PROMPT), "the cleared prompt")

    def offers(self, typed):
        line = f"{self.PROMPT} fmdeck {typed}".rstrip()
        self.tmux.send("-l", "fmdeck " + typed)
        self.tmux.wait_for(lambda lines: lines[0].rstrip() == line, "the typed line")
        self.tmux.send("Tab")
        # A listing below the line, or the line completed in place.
        lines = settled(self.tmux, lambda lines: any(lines[1:]) or lines[0].rstrip() != line,
                        f"zsh's completion of {typed!r}")
        self.tmux.send("C-c")
        self.tmux.send("-l", "clear")
        self.tmux.send("Enter")
        self.tmux.wait_for(lambda lines: cleared(lines, self.PROMPT), "the cleared prompt")
        return words([lines[0].rstrip()[len(line):]] + lines[1:])


def check_bash_tab(failures, folder):
    """`fmdeck --ren` and Tab in an interactive bash: Tab completes the part
    that --render and --render-to share, and two more (the first finds
    nothing left to add) list them."""
    with e2e_rig.Tmux("completions-bash") as tmux:
        tmux.start_shell()
        tmux.send("-l", f"source {shlex.quote(BASH_COMPLETION)}; "
                  f"source {shlex.quote(os.path.join(COMPLETIONS, 'fmdeck.bash'))}; "
                  f"cd {shlex.quote(folder)}; PS1='GO$ '; clear")
        tmux.send("Enter")
        tmux.wait_for(lambda lines: cleared(lines, "GO$"), "the cleared prompt")
        tmux.send("-l", "fmdeck --ren")
        tmux.wait_text("GO$ fmdeck --ren")
        try:
            tmux.send("Tab")
            tmux.wait_text("GO$ fmdeck --render")
            tmux.send("Tab", "Tab")
            lines = settled(tmux, lambda lines: any("--render-to" in line for line in lines[1:]),
                            "--render and --render-to offered")
            failures.check(lines[1].split() == ["--render", "--render-to"],
                           "bash: --render is not offered:\n" + "\n".join(lines))
        except AssertionError as e:
            failures.append(f"bash: {e}")


def main():
    build = e2e_rig.build_dir()
    shells = [shell for shell in ("bash", "zsh", "fish") if shutil.which(shell)]
    if "bash" in shells and not os.path.exists(BASH_COMPLETION):
        shells.remove("bash")
    if not shells:
        e2e_rig.skip("neither bash with bash-completion nor zsh nor fish is installed")
    if "zsh" in shells and shutil.which("tmux") is None:
        shells.remove("zsh")
    options = help_options(build)
    failures = e2e_rig.Failures()
    with tempfile.TemporaryDirectory() as folder:
        for name in ("a.SOP", "b.sop", "notes.txt"):
            open(os.path.join(folder, name), "wb").close()
        os.mkdir(os.path.join(folder, "sub"))
        if "bash" in shells and shutil.which("tmux"):
            check_bash_tab(failures, folder)
        tmux = e2e_rig.Tmux("completions-zsh")
        try:
            zsh = Zsh(tmux, folder) if "zsh" in shells else None
            offers = {
                "bash": lambda typed: bash_offers(typed, folder),
                "zsh": lambda typed: zsh.offers(typed),
                "fish": lambda typed: fish_offers(typed, folder),
            }
            for shell in shells:
                offered = offers[shell]("--")
                missing = [option for option in options if option not in offered]
                failures.check(not missing, f"{shell} does not offer {' '.join(missing)}")
                for typed, expected in CASES:
                    offered = offers[shell](typed)
                    wrong = [word for word in expected
                             if (word.startswith("!") and word[1:] in offered) or
                             (not word.startswith("!") and word not in offered)]
                    failures.check(not wrong, f"{shell}: fmdeck {typed!r} offers "
                                   f"{sorted(offered)}, wrong for {wrong}")
        finally:
            tmux.close()
        print("shells:", " ".join(shells), "; options:", len(options))
    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
