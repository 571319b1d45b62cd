"""Headless Chromium on a page of a site served on 127.0.0.1, for the web
page's test and benchmark: Debian's chromium with its chromedriver, driven by
Selenium."""
import functools
import http.server
import os
import shutil
import sys
import threading


def import_selenium():
    """Selenium's webdriver and Chrome service, or (None, None)."""
    try:
        import selenium  # noqa: F401
    except ImportError:
        sys.path.append("/usr/lib/python3/dist-packages")  # Debian's, beside another Python
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        return webdriver, Service
    except ImportError:
        return None, None


def missing():
    """What is missing to run Chromium here, or None."""
    webdriver, _ = import_selenium()
    for what, there in [("chromium", shutil.which("chromium")),
                        ("chromedriver", shutil.which("chromedriver")),
                        ("Selenium (python3-selenium)", webdriver)]:
        if not there:
            return what
    return None


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """The site's files; `redirects` sends paths elsewhere (302), and with
    `shared` every answer lets any site read it (CORS)."""
    redirects = {}
    shared = False

    def log_message(self, *args):
        pass

    def send_head(self):
        target = self.redirects.get(self.path)
        if target is None:
            return super().send_head()
        self.send_response(302)
        self.send_header("Location", target)
        self.send_header("Content-Length", "0")
        self.end_headers()
        return None

    def end_headers(self):
        if self.shared:
            self.send_header("Access-Control-Allow-Origin", "*")
        super().end_headers()


def serve(site, address="127.0.0.1", redirects=None, shared=False):
    """An HTTP server of the site's folder on `address`, on a free port, in a
    thread of its own; shutdown() stops it, server_close() then closes its
    port."""
    handler = type("Handler", (QuietHandler,), {"redirects": redirects or {}, "shared": shared})
    server = http.server.ThreadingHTTPServer(
        (address, 0), functools.partial(handler, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def start(profile, window="1024,768"):
    """Headless Chromium that goes nowhere on its own, with a fresh profile;
    its console is kept for get_log('browser')."""
    webdriver, service = import_selenium()
    options = webdriver.ChromeOptions()
    for argument in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--window-size=" + window, "--user-data-dir=" + profile]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to run as root otherwise
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    options.binary_location = shutil.which("chromium")
    driver = webdriver.Chrome(service=service(shutil.which("chromedriver")), options=options)
    driver.set_script_timeout(60)
    return driver


def wait_js(driver, script, *args):
    """Runs the body of a function whose value may be a promise, and waits for
    it: {"value": ...} or {"error": "..."}."""
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "const args = arguments;"
        "new Promise((resolve) => resolve((function () {" + script + "}).apply(null, args)))"
        ".then((value) => done({value}), (error) => done({error: String(error)}));",
        *args)
