"""What the end-to-end tests share: the build they are given, skipping (exit
status 77, which ctest reports as skipped), the failures found and their
report, a tmux server of a test's own with its session "test" (keys typed
into it, its screen read back, text waited for), the program found below the
shell that runs it, and programs on an X server of their own (Xvfb).
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def build_dir():
    """The build folder the test was given, absolute."""
    given = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("FMDECK_BINARY_DIR", "build")
    return os.path.abspath(given)


def skip(reason):
    """Ends the test as skipped, saying why."""
    print(f"{reason}: skipped")
    sys.exit(SKIP)


def skip_without(*tools):
    """Skips the test unless every one of the tools is on the PATH."""
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        skip(f"{', '.join(missing)} {'is' if len(missing) == 1 else 'are'} not installed")


def sanitized(build):
    """Whether the build is the sanitizer build."""
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            return any(line.strip() == "FMDECK_SANITIZE:BOOL=ON" for line in cache)
    except OSError:
        return False


class Failures(list):
    """What a test found wrong, each as a message, printed at the end."""

    def check(self, condition, message):
        if not condition:
            self.append(message)
        return condition

    def report(self):
        """Prints the failures; the test's exit status."""
        for failure in self:
            print("FAILED:", failure)
        return 1 if self else 0


def wait_for_file(path, timeout, process=None):
    """Whether the file came within `timeout` seconds, or before `process`
    ended."""
    deadline = time.monotonic() + timeout
    while not os.path.exists(path) and time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            break
        time.sleep(0.1)
    return os.path.exists(path)


def find_process(root, name="fmdeck", timeout=0.0):
    """The process of that name at or below `root`, waited for up to `timeout`
    seconds (a shell may not have started it yet); None if there is none."""
    deadline = time.monotonic() + timeout
    while True:
        todo = [root]
        while todo:
            pid = todo.pop()
            try:
                with open(f"/proc/{pid}/comm") as comm:
                    if comm.read().strip() == name:
                        return pid
                with open(f"/proc/{pid}/task/{pid}/children") as children:
                    todo += [int(child) for child in children.read().split()]
            except OSError:
                pass  # gone meanwhile
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.05)


def clean_shell(variables=(), command=None):
    """A bash that knows nothing of the test's environment: PATH, HOME, an
    xterm's TERM, SDL's silent audio driver and the variables given (pairs
    of name and value). Without a command it is interactive, with the
    prompt READY$."""
    assignments = ["PATH=/usr/bin:/bin", "HOME=/tmp", "TERM=xterm-256color",
                   "SDL_AUDIODRIVER=dummy"]
    assignments += [f"{name}={shlex.quote(value)}" for name, value in variables]
    if command is None:
        return " ".join(["env", "-i", *assignments, "PS1='READY$ '", "bash --norc --noprofile"])
    return " ".join(["env", "-i", *assignments, "bash --norc --noprofile -c",
                     shlex.quote(command)])


class Tmux:
    """A tmux server on a socket in a folder of the test's own, so that
    nothing of the user's tmux is touched; close(), or leaving the with
    block, kills it and removes the folder. Its client is in a UTF-8 locale,
    without a display; `variables` are set (a value of None unsets one) in
    the server's environment, which what it starts inherits. Targets are the
    session "test" unless a window is named."""

    def __init__(self, name, **variables):
        self.folder = tempfile.mkdtemp(prefix=f"fmdeck-{name}-tmux-")
        self.command = ["tmux", "-S", os.path.join(self.folder, "socket"), "-f", "/dev/null"]
        self.env = dict(os.environ, LANG="C.UTF-8")
        for unset in ("LC_ALL", "LC_CTYPE", "DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(unset, None)
        for variable, value in variables.items():
            if value is None:
                self.env.pop(variable, None)
            else:
                self.env[variable] = value

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        """Kills the server and all that runs in it."""
        subprocess.run(self.command + ["kill-server"], env=self.env, capture_output=True)
        shutil.rmtree(self.folder, ignore_errors=True)

    def run(self, *args):
        """A tmux command; its output."""
        return subprocess.run(self.command + list(args), env=self.env, check=True,
                              capture_output=True, text=True).stdout

    def start(self, command, columns=80, rows=54):
        """The session "test", of that size, running `command`: by default as
        wide as the player's screen, which then stands at its left edge, with
        rows to spare below it."""
        self.run("new-session", "-d", "-s", "test", "-x", str(columns), "-y", str(rows), command)

    def start_shell(self, variables=(), columns=80, rows=54):
        """The session running a clean interactive shell, once it prompts."""
        self.start(clean_shell(variables), columns, rows)
        self.wait_text("READY$")

    def send(self, *keys, target="test"):
        """Keys as tmux names them, or text, typed in one go."""
        self.run("send-keys", "-t", target, *keys)

    def send_bytes(self, *hex_bytes, target="test"):
        """Bytes, given in hexadecimal, as the terminal would send them."""
        self.run("send-keys", "-t", target, "-H", *hex_bytes)

    def screen(self, target="test", colours=False):
        """The pane's lines, with the colours as escape sequences if asked."""
        return self.run("capture-pane", "-p", *(["-e"] if colours else []), "-t",
                        target).splitlines()

    def wait_for(self, test, what, timeout=15.0, target="test"):
        """The screen once `test` holds of its lines; AssertionError with the
        screen if it does not within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        lines = []
        while time.monotonic() < deadline:
            lines = self.screen(target)
            if test(lines):
                return lines
            time.sleep(0.05)
        raise AssertionError(f"never saw {what}; the screen was:\n" + "\n".join(lines))

    def wait_text(self, text, timeout=15.0, target="test"):
        return self.wait_for(lambda lines: any(text in line for line in lines), repr(text),
                             timeout, target)

    def title(self, target="test"):
        """The title that the program in the pane gave its terminal."""
        return self.run("display-message", "-p", "-t", target, "#{pane_title}")

    def process(self, name="fmdeck", target="test"):
        """The program running below the pane's shell; AssertionError if it
        does not start within 10 seconds."""
        pane = int(self.run("display-message", "-p", "-t", target, "#{pane_pid}").strip())
        pid = find_process(pane, name, timeout=10)
        if pid is None:
            raise AssertionError(f"no {name} process; the screen was:\n" +
                                 "\n".join(self.screen(target)))
        return pid


def under_xvfb(command, screen="1280x1024x24"):
    """The command on an X server of its own with one screen of that size
    (width x height x depth)."""
    return ["xvfb-run", "-a", "-s", f"-screen 0 {screen}", *command]


def window_environment():
    """The environment of a program with a window on a real X server: SDL
    finds the server itself and plays to no device. On a real display SDL
    loads X, D-Bus and GL libraries that keep some memory to the end on
    purpose: a sanitizer build would report their leaks as the program's."""
    env = dict(os.environ, SDL_AUDIODRIVER="dummy",
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    env.pop("SDL_VIDEODRIVER", None)
    return env
