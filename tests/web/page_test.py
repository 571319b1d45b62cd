#!/usr/bin/env python3
"""The web page in headless Chromium, served on 127.0.0.1, against the player
built for the host: the page loads without a console error; its idle picture
is the native player's, pixel for pixel; a demo song loaded through the hook
plays (the position moves on, the audio output receives sound); its offline
render is the command line's, byte for byte; the keys change the status line
as the player's do; a dropped song is listed by Alt+P and Enter plays it;
Alt+X shows the exit text and a click starts the player again; a link plays
a song of the site and no other, a link of two plays them in turn, with the
host's Space, ] and > at work; bad input is refused with a message.

Usage: page_test.py BUILD_WEB_DIR [NATIVE_BUILD_DIR]
(exits 77, skipped, without Chromium, its driver, Selenium or the native player)
"""
import base64
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import wave

sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import chromium  # noqa: E402
import e2e_rig  # noqa: E402
from vga_picture import Picture, read_png  # noqa: E402

X0, Y0 = 6, 8  # the player screen's corner
STATUS = (X0 + 2, Y0 + 25)
TITLE = (X0 + 2, Y0 + 1)
KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT = 0x148, 0x150, 0x14B, 0x14D
KEY_ALT_P, KEY_ALT_X, KEY_ENTER = 0x119, 0x12D, 13

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED:", message, flush=True)
    return condition


class Page:
    """Chromium on the page, and the page's picture read back as text."""

    def __init__(self, url, profile, source_dir):
        self.driver = chromium.start(profile)
        self.url = url
        self.source_dir = source_dir
        self.folder = tempfile.mkdtemp(prefix="fmdeck-page-test-")
        self.console = []
        self.glyphs = None

    def open(self, fragment=""):
        self.driver.get(self.url + "index.html" + fragment)
        self.wait_js("return fmdeck.ready")

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait_js(self, script, *args):
        return chromium.wait_js(self.driver, script, *args)

    def picture(self, name):
        url = self.js("return fmdeck.snapshot()")
        path = os.path.join(self.folder, name + ".png")
        with open(path, "wb") as f:
            f.write(base64.b64decode(url.split(",", 1)[1]))
        return path

    def text(self, path, x, y, length):
        picture = Picture(path, self.source_dir)
        if self.glyphs is None:
            self.glyphs = glyph_table(picture.font, 16)
        return read_text(picture, x, y, length, self.glyphs)

    def message(self):
        return self.driver.find_element("id", "message").text

    def errors(self):
        self.console += self.driver.get_log("browser")
        return [entry["message"] for entry in self.console if entry["level"] == "SEVERE"]

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.folder, ignore_errors=True)


def glyph_table(font, stride):
    """The code of each glyph's eight rows; the printable characters first, so
    that a blank cell reads as a space."""
    glyphs = {}
    for code in list(range(0x20, 0x7F)) + list(range(0x20)) + list(range(0x7F, 0x100)):
        glyphs.setdefault(tuple(font[code * stride + row] for row in range(8)), code)
    return glyphs


def rom_font(source_dir):
    """The 8x8 font of the VGA's ROM, which the 80x25 mode shows line-doubled."""
    text = open(os.path.join(source_dir, "src", "platform", "pc", "rom_font.cpp")).read()
    table = text[text.index("{"):text.index("};")]
    return [int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]{2})\b", re.sub(r"//.*", "", table))]


def read_text(picture, x, y, length, glyphs, line_height=8):
    """The characters of cells (x..x+length-1, y), each found by its glyph:
    the cell's pixels unlike its ninth column's are the ink."""
    step = line_height // 8
    text = ""
    for column in range(x, x + length):
        left, top = column * 9, y * line_height
        background = tuple(picture.rows[top][3 * (left + 8):3 * (left + 8) + 3])
        rows = []
        for row in range(8):
            line = picture.rows[top + row * step]
            bits = 0
            for bit in range(8):
                if tuple(line[3 * (left + bit):3 * (left + bit) + 3]) != background:
                    bits |= 0x80 >> bit
            rows.append(bits)
        code = glyphs.get(tuple(rows))
        text += "?" if code is None else bytes([code]).decode("cp437")
    return text


def canvas_matches(picture, width, height, pixels):
    """Whether a canvas's RGBA pixels are the picture scaled into the canvas's
    largest 4:3 area by nearest neighbour, with black around it."""
    _, _, rows = picture
    data = base64.b64decode(pixels)
    area_width, area_height = min(width, height * 4 // 3), min(height, width * 3 // 4)
    left, top = (width - area_width) // 2, (height - area_height) // 2
    wrong = 0
    for y in range(0, height, 3):
        inside_y = 0 <= y - top < area_height
        source_y = (2 * (y - top) + 1) * 400 // (2 * area_height) if inside_y else 0
        for x in range(0, width, 3):
            at = 4 * (y * width + x)
            got = tuple(data[at:at + 3])
            if inside_y and 0 <= x - left < area_width:
                source_x = (2 * (x - left) + 1) * 720 // (2 * area_width)
                want = tuple(rows[source_y][3 * source_x:3 * source_x + 3])
            else:
                want = (0, 0, 0)
            wrong += got != want or data[at + 3] != 255
    return check(wrong == 0, f"{wrong} canvas pixels of {width}x{height} differ") and wrong == 0


def native_idle_picture(fmdeck, folder):
    """The native player's picture of its idle screen, in a window of SDL's
    dummy video driver, as fmdeck --snapshot writes it."""
    path = os.path.join(folder, "native-idle.png")
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    proc = subprocess.Popen([fmdeck, "--ui", "window", "--snapshot", path, "--snapshot-after",
                             "0.3"], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    e2e_rig.wait_for_file(path, 20, proc)
    time.sleep(0.3)  # written whole before the next frame
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
    return path if os.path.exists(path) else None


def native_render(fmdeck, song, seconds, rate, folder):
    wav = os.path.join(folder, f"render-{rate}.wav")
    result = subprocess.run([fmdeck, "--render", wav, "--seconds", str(seconds), "--rate",
                             str(rate), song], capture_output=True, text=True, timeout=60)
    if not check(result.returncode == 0, f"the native render failed: {result.stderr}"):
        return b""
    with wave.open(wav, "rb") as f:  # past the header and the tags' chunk
        return f.readframes(f.getnframes())


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()


def main():
    build_web = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-web")
    source_dir = e2e_rig.SOURCE_DIR
    native_build = os.path.abspath(sys.argv[2] if len(sys.argv) > 2
                                   else os.path.join(source_dir, "build"))
    site = os.path.join(build_web, "site")
    fmdeck = os.path.join(native_build, "src", "fmdeck")
    for what, missing in [(chromium.missing(), chromium.missing() is not None),
                          ("the native player (make build)", not os.access(fmdeck, os.X_OK)),
                          ("the page (make web)", not os.path.exists(os.path.join(site, "fmdeck.wasm")))]:
        if missing:
            e2e_rig.skip(f"{what} is missing")

    folder = tempfile.mkdtemp(prefix="fmdeck-page-native-")
    server = chromium.serve(site)
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    page = Page(url, os.path.join(folder, "profile"), source_dir)
    night_drive = os.path.join(site, "demo", "night-drive.sop")
    harbour_lights = os.path.join(site, "demo", "harbour-lights.sop")
    with open(night_drive, "rb") as f:
        night_drive_bytes = list(f.read())
    with open(harbour_lights, "rb") as f:
        harbour_lights_bytes = list(f.read())
    try:
        started = time.monotonic()
        page.open()
        check(page.errors() == [], f"console errors at load: {page.errors()}")

        # The idle screen, as the native player shows it.
        native = native_idle_picture(fmdeck, folder)
        if check(native is not None, "the native player wrote no picture"):
            ours = read_png(page.picture("idle"))
            check(ours == read_png(native), "the idle picture differs from the native one")

            # The canvas shows that picture scaled into its largest 4:3 area,
            # each pixel the picture's pixel under its centre, black bars
            # around, as the window paints it.
            canvas = page.wait_js(
                "const c = document.getElementById('canvas');"
                "const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
                "let s = ''; for (let i = 0; i < d.length; i += 32768)"
                "  s += String.fromCharCode(...d.subarray(i, i + 32768));"
                "return [c.width, c.height, btoa(s)];")["value"]
            check(canvas_matches(ours, *canvas), "the canvas shows the picture as the window does")

        # A demo song through the hook, after a click (sound starts with it).
        page.driver.find_element("id", "screen").click()
        taken = page.wait_js("return fmdeck.loadSong('night-drive.sop', new Uint8Array(arguments[0]))",
                             night_drive_bytes)
        check(taken.get("value") == {"name": "night-drive.sop", "playing": True},
              f"loadSong: {taken}")
        first = page.text(page.picture("playing-1"), *STATUS, 10)
        time.sleep(1.5)
        shot = page.picture("playing-2")
        later = page.text(shot, *STATUS, 10)
        check(page.text(shot, *TITLE, 18) == "Title: Night Drive", "the title of the song")
        check(first != later and later > first, f"the position moved on: {first} then {later}")
        stats = wait_until(lambda: (s := page.js("return fmdeck.audioStats()"))["nonSilent"] > 0
                           and s, 5) or page.js("return fmdeck.audioStats()")
        check(stats["rate"] > 0 and stats["nonSilent"] > 0 and stats["peak"] > 0,
              f"the audio output received sound: {stats}")

        # The keys, through the hook and as DOM key events, change the status
        # line as the player's keys do; the page keeps them from the browser.
        for code in [KEY_DOWN, KEY_DOWN, KEY_LEFT]:
            page.js("fmdeck.pressKey(arguments[0])", code)
        time.sleep(0.3)
        status = page.text(page.picture("keys-1"), STATUS[0] + 21, STATUS[1], 42)
        check(status == "GVolume:127 AccelTempo:095% MasterVol:096%", f"after the keys: {status}")
        page.js("window.prevented = [];"
                "document.addEventListener('keydown', (e) => prevented.push(e.defaultPrevented))")
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        ActionChains(page.driver).send_keys(Keys.ARROW_UP, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT) \
            .key_down(Keys.ALT).send_keys("s").key_up(Keys.ALT).perform()
        time.sleep(0.3)
        status = page.text(page.picture("keys-2"), STATUS[0] + 21, STATUS[1], 42)
        check(status == "GVolume:127 AccelTempo:105% MasterVol:098%", f"after DOM keys: {status}")
        prevented = page.js("return prevented")
        check(prevented and all(prevented), f"the page kept the keys from the browser: {prevented}")

        # A dropped song goes into the player's folder: Alt+P lists it, Enter
        # plays it.
        page.js("const t = new DataTransfer();"
                "t.items.add(new File([new Uint8Array(arguments[0])], 'dropped.sop'));"
                "document.dispatchEvent(new DragEvent('drop', {dataTransfer: t, bubbles: true}))",
                harbour_lights_bytes)
        check(wait_until(lambda: "dropped.sop" in page.message(), 5),
              f"the drop's message: {page.message()}")
        ActionChains(page.driver).key_down(Keys.ALT).send_keys("p").key_up(Keys.ALT).perform()
        time.sleep(0.4)
        listing = page.picture("browser")
        rows = [page.text(listing, 17, y, 46) for y in range(7, 44)]
        first = [i for i, row in enumerate(rows) if ".. " in row]
        where = [i for i, row in enumerate(rows) if "dropped.sop" in row]
        if check(first and where, f"Alt+P lists the dropped song: {rows[:8]}"):
            page.js("for (let i = 0; i < arguments[0]; i++) fmdeck.pressKey(arguments[1]);"
                    "fmdeck.pressKey(arguments[2])", where[0] - first[0], KEY_DOWN, KEY_ENTER)
            time.sleep(0.5)
            title = page.text(page.picture("dropped"), *TITLE, 21)
            check(title == "Title: Harbour Lights", f"Enter played the dropped song: {title}")

        # The offline render is the command line's, byte for byte.
        for rate in [49716, 44100]:
            rendered = page.wait_js(
                "try { const f = fmdeck.render(new Uint8Array(arguments[0]), 2.5, arguments[1]);"
                "const bytes = new Uint8Array(f.buffer, f.byteOffset, f.byteLength); let s = '';"
                "for (let i = 0; i < bytes.length; i += 32768)"
                "  s += String.fromCharCode(...bytes.subarray(i, i + 32768));"
                "return btoa(s); }"
                "catch (e) { return 'refused: ' + e.message; }", night_drive_bytes, rate)["value"]
            expected = native_render(fmdeck, night_drive, 2.5, rate, folder)
            check(not rendered.startswith("refused") and base64.b64decode(rendered) == expected,
                  f"render at {rate} Hz equals the native one ({len(expected)} bytes): "
                  f"{rendered[:60]}")

        # Bad input: refused with a message, and the page goes on.
        for script, expected in [
                ("return fmdeck.loadSong('a/b.sop', new Uint8Array(4))", "Error: a/b.sop is not"),
                ("return fmdeck.loadSong('x.sop', 'text')", "TypeError"),
                ("return fmdeck.loadSong('notes.txt', new Uint8Array(4))",
                 "Error: notes.txt is not a .sop file"),
                ("fmdeck.pressKey(0)", "RangeError"),
                ("fmdeck.pressKey(0x400)", "RangeError"),
                ("return fmdeck.render(new Uint8Array(4), 1, 49716)",
                 "RangeError: this is not a SOP song"),
                ("return fmdeck.render(new Uint8Array(arguments[0]), 1, 1000)",
                 "RangeError: the rate must be"),
                ("return fmdeck.render(new Uint8Array(arguments[0]), 1e9, 49716)",
                 "RangeError: the length must be")]:
            outcome = page.wait_js(script, night_drive_bytes)
            check(str(outcome.get("error", "")).startswith(expected), f"{script}: {outcome}")
        page.js("const t = new DataTransfer();"
                "t.items.add(new File([new Uint8Array(4)], 'evil\u202e\u0007.txt'));"
                "document.dispatchEvent(new DragEvent('drop', {dataTransfer: t, bubbles: true}))")
        shown = wait_until(lambda: "evil" in page.message() and page.message(), 5)
        check(shown and all(c.isprintable() for c in shown) and "is not a .sop file" in shown,
              f"a bad name is refused and shown filtered: {shown!r}")

        # Alt+X: the exit text; a click starts the player again.
        page.js("fmdeck.pressKey(arguments[0])", KEY_ALT_X)
        time.sleep(0.4)
        exit_screen = Picture(page.picture("exit"), source_dir)
        rom = glyph_table(rom_font(source_dir), 8)
        goodbye = [read_text(exit_screen, 0, y, 29, rom, 16) for y in range(25)]
        check(any(line.startswith("GoodBye... See You Again!") for line in goodbye),
              f"the exit text: {goodbye[:3]}")
        page.driver.find_element("id", "screen").click()
        time.sleep(0.5)
        if native is not None:
            check(read_png(page.picture("again")) == read_png(native),
                  "a click starts the player again, idle")

        # A link of two songs plays them in turn. Space pauses (the position
        # stands, the title says so) and plays again, ] moves on 5 seconds,
        # > plays the next song; the host's line under the screen says where.
        page.driver.find_element("id", "screen").click()
        page.open("#song=demo/harbour-lights.sop&song=demo/night-drive.sop")
        host = lambda: page.js("return fmdeck.hostStatus()")  # noqa: E731

        def seconds():
            found = re.search(r"\.sop - (\d+):(\d\d)", host()["line"])
            return int(found[1]) * 60 + int(found[2]) if found else None

        def press(key):
            ActionChains(page.driver).send_keys(key).perform()

        check(wait_until(lambda: "[1/2]" in host()["line"], 5), f"the queue's first: {host()}")
        press(" ")
        check(wait_until(lambda: host()["paused"] and "paused" in host()["title"], 3),
              f"Space pauses: {host()}")
        held = page.text(page.picture("paused-1"), *STATUS, 10)
        time.sleep(1.2)
        check(page.text(page.picture("paused-2"), *STATUS, 10) == held,
              "the position stands while paused")
        press(" ")
        check(wait_until(lambda: not host()["paused"] and "paused" not in host()["title"], 3),
              f"Space plays again: {host()}")
        time.sleep(0.3)
        before = seconds()
        press("]")
        time.sleep(0.3)
        after = seconds()
        check(before is not None and after is not None and 4 <= after - before <= 6,
              f"] moves on 5 seconds: {before} then {after}")
        press(">")
        check(wait_until(lambda: "[2/2]" in host()["line"] and "night-drive" in host()["line"], 3),
              f"> plays the next song: {host()}")
        check(wait_until(lambda: page.text(page.picture("next"), *TITLE, 18) == "Title: Night Drive",
                         3), "the next song's screen")

        # A link plays a song of the site, and no other site's.
        page.open("#song=demo/harbour-lights.sop")
        title = wait_until(lambda: (t := page.text(page.picture("link"), *TITLE, 21))
                           == "Title: Harbour Lights" and t, 5)
        check(title, "the link's song plays")
        port = server.server_address[1]
        page.open(f"#song=http://127.0.0.2:{port}/demo/night-drive.sop")
        check(wait_until(lambda: "Only songs of this site" in page.message(), 5),
              f"a song of another site is refused: {page.message()}")

        errors = page.errors()
        check(errors == [], f"console errors: {errors}")
        print(f"the page's tests took {time.monotonic() - started:.1f} s")
    finally:
        page.close()
        server.shutdown()
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
