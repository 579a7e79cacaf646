"""What the browser tests and the page benchmark share: finding Chromium and
its WebDriver, starting a headless Chromium of its own, and starting kavd on
127.0.0.1 and a free port."""

import os
import re
import shutil
import subprocess
import tempfile
import time

# Left out, as ctest counts a test that cannot run here.
SKIPPED = 77


def find_program(setting, names, places=()):
    """The program that the environment variable setting names, else the
    first of names on PATH, else the first of places that exists."""
    given = os.environ.get(setting, "")
    if given:
        return given if os.access(given, os.X_OK) else None
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    for place in places:
        if os.access(place, os.X_OK):
            return place
    return None


def find_chromium():
    """Chromium and chromedriver, or None and what is missing."""
    chromium = find_program("KAV_CHROMIUM", ["chromium", "chromium-browser"])
    driver = find_program("KAV_CHROMEDRIVER", ["chromedriver"], ["/usr/lib/chromium/chromedriver"])
    missing = [name for name, path in (("chromium", chromium), ("chromium-driver", driver)) if not path]
    return chromium, driver, missing


def leave_out(what):
    """Without what the tests need they are left out, except in CI, where
    that is a failure. Returns the exit status."""
    if os.environ.get("CI") == "true":
        print(f"browser tests: {what} (CI needs them: apt-get install chromium chromium-driver python3-selenium)")
        return 1
    print(f"browser tests left out: {what}")
    return SKIPPED


def start_browser(chromium, driver_path, width=1000, height=900):
    """A headless Chromium in a new, empty profile, driven through
    WebDriver; the profile folder goes when the driver quits."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    profile = tempfile.mkdtemp(prefix="kav-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--disable-dev-shm-usage", f"--user-data-dir={profile}",
                     f"--window-size={width},{height}"):
        options.add_argument(argument)
    # Chromium's sandbox cannot start as root; a user's can.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    browser = webdriver.Chrome(service=Service(executable_path=driver_path), options=options)
    browser.set_page_load_timeout(20)
    quit_browser = browser.quit

    def quit_and_clean():
        try:
            quit_browser()
        finally:
            shutil.rmtree(profile, ignore_errors=True)

    browser.quit = quit_and_clean
    return browser


class Kavd:
    """kavd on a database, listening on 127.0.0.1 and a port it picks."""

    def __init__(self, kavd, database, threads=2):
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [kavd, "--db", database, "--listen", "127.0.0.1:0", "--threads", str(threads)],
            stdout=subprocess.DEVNULL, stderr=self.errors)
        self.port = 0
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and self.process.poll() is None:
            said = self.said()
            found = re.search(r"kavd: listening on 127\.0\.0\.1:(\d+)", said)
            if found:
                self.port = int(found.group(1))
                break
            time.sleep(0.02)
        if not self.port:
            self.stop()
            raise RuntimeError("kavd did not start: " + self.said())
        self.address = f"http://127.0.0.1:{self.port}/"

    def said(self):
        self.errors.seek(0)
        return self.errors.read().decode("utf-8", "replace")

    def stop(self):
        """Stops kavd as an operator does; its exit status."""
        if self.process.poll() is None:
            self.process.terminate()
        try:
            return self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait()
