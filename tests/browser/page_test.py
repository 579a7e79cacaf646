"""The search page in a real headless Chromium: kavd on a small fixture
database (the sample records, a record holding markup, a long run of one
name, the sample zip points), the page driven by keyboard and mouse as a
user would, what it lists compared with what kav lists for the same search.

  page_test.py --kav K --kavbuild B --kavd D --source SRC --out DIR

Leaves the phone-sized screenshot in DIR/browser/page-phone.png. Without
Chromium or its WebDriver it is left out (status 77), except when CI=true."""

import argparse
import base64
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser as harness  # noqa: E402

from selenium.common.exceptions import NoAlertPresentException  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

options = None
place = {}

# A record whose every text is markup, a Canadian one and a Canadian club
# with its trustee and Morse, and 45 holders of one name, so that a name
# search runs over three pages.
MARKUP_RECORD = ("W9XSS,<SCRIPT>ALERT(1)</SCRIPT>,,<IMG SRC=X ONERROR=ALERT(2)>,,,,,"
                 "<B>1 MAIN ST</B> &AMP X,CHICAGO,IL,60601,E,,\n")
CANADIAN_RECORD = "VE3XYZ,TREMBLAY,,MARIE,,,,,24 SUSSEX DR,OTTAWA,ON,K1A 0B1,A,,\n"
CANADIAN_CLUB = "VE3RAC,RADIO AMATEURS OF CANADA,,,,,,MARY JONES,720 BELFAST RD,OTTAWA,ON,K1G 0Z5,K,,\n"
# Licences with their expiry date in field 7: one long expired, one
# running until 2036.
EXPIRED_RECORD = "K3OLD,OLDER,,BOB,,,10032,20032,1 LAKE RD,ERIE,PA,16501,G,,\n"
RUNNING_RECORD = "K3NEW,NEWER,,ANN,,,10032,36032,2 LAKE RD,ERIE,PA,16501,G,,\n"
PAGER_RECORDS = "".join(
    f"N9P{chr(65 + i // 26)}{chr(65 + i % 26)},PAGER,,ANN{i:02d},,,,,{i} OAK ST,DAYTON,OH,45402,G,,\n"
    for i in range(45))


def run_kav(words):
    """kav's one-shot run of words on the fixture database: its output."""
    environment = dict(os.environ, KAVPATH=place["database"], KAVDRV="C")
    return subprocess.run([options.kav, "m", "5"] + words, env=environment, capture_output=True,
                          text=True, check=True, timeout=20).stdout


def kav_callsigns(words):
    """The callsigns of the records kav lists (the raw layout's first field)."""
    return [line.split(",")[0] for line in run_kav(words).splitlines() if "," in line]


def kav_message(words):
    """kav's one message for a search that finds nothing."""
    lines = [line.strip() for line in run_kav(words).splitlines()]
    return [line for line in lines if line and not line.startswith("Database located")]


def setUpModule():
    folder = tempfile.mkdtemp(prefix="kav-page-test-")
    place["folder"] = folder
    records = os.path.join(folder, "records.txt")
    with open(os.path.join(options.source, "data", "sample.txt"), encoding="utf-8") as sample:
        text = sample.read()
    with open(records, "w", encoding="utf-8") as out:
        out.write(text + MARKUP_RECORD + CANADIAN_RECORD + CANADIAN_CLUB + EXPIRED_RECORD +
                  RUNNING_RECORD + PAGER_RECORDS)
    place["database"] = os.path.join(folder, "db")
    subprocess.run([options.kavbuild, "-o", place["database"], "--zip-points",
                    os.path.join(options.source, "data", "sample_zip_points.txt"), records],
                   check=True, capture_output=True, timeout=60)
    place["kavd"] = harness.Kavd(options.kavd, place["database"])
    chromium, driver, _ = harness.find_chromium()
    place["browser"] = harness.start_browser(chromium, driver)


def tearDownModule():
    if "browser" in place:
        place["browser"].quit()
    if "kavd" in place:
        status = place["kavd"].stop()
        if status != 0:
            raise AssertionError(f"kavd ended with {status}: {place['kavd'].said()}")
    subprocess.run(["rm", "-rf", place["folder"]], check=False)


class Page(unittest.TestCase):
    def setUp(self):
        self.browser = place["browser"]
        self.address = place["kavd"].address
        self.browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        self.browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
        self.browser.get(self.address)
        self.wait = WebDriverWait(self.browser, 10)

    def script(self, text, *arguments):
        return self.browser.execute_script(text, *arguments)

    def settled(self):
        """Waits until every section has its answer and the status is told."""
        self.wait.until(lambda b: self.script(
            "return document.getElementById('status').textContent !== '' &&"
            " !document.querySelector('#results [aria-busy]')"))

    def search(self, line):
        box = self.browser.find_element(By.ID, "q")
        box.clear()
        box.send_keys(line + Keys.ENTER)
        self.settled()

    def shown(self):
        """The callsigns of the records on the page, in order."""
        return self.script(
            "return [...document.querySelectorAll('#results .record')]"
            ".map(r => r.querySelector('.call').firstChild.textContent)")

    def query(self):
        return self.script("return new URLSearchParams(location.search).get('q')")

    def every_page(self):
        """The callsigns of every page of the one listing, read through its
        Next button, and the ranges the pager told."""
        calls = self.shown()
        ranges = []
        while True:
            pager = self.browser.find_elements(By.CSS_SELECTOR, ".pager")
            if not pager:
                return calls, ranges
            ranges.append(pager[0].find_element(By.TAG_NAME, "span").text)
            following = pager[0].find_elements(By.TAG_NAME, "button")[1]
            if not following.is_enabled():
                return calls, ranges
            before = self.script("return document.querySelector('.records').start")
            following.click()
            self.wait.until(lambda b: self.script(
                "return document.querySelector('.records').start") != before and not self.script(
                "return document.querySelector('#results [aria-busy]')"))
            calls += self.shown()
            self.assertLess(len(ranges), 20)

    def test_searches_list_what_kav_lists(self):
        cases = [
            ("w1aw", ["w1aw"]),
            ("abc", ["abc"]),
            ("8abc", ["8abc"]),
            ("wa5xyz", ["wa5xyz"]),
            ("n smith john", ["n", "smith", "john"]),
            ("N SMITH", ["n", "smith", "*"]),
            ("n wolfe*", ["n", "wolfe*", "*"]),
            ("s tx san*", ["s", "tx", "san*"]),
            ('s mo "saint louis"', ["s", "mo", "saint louis"]),
            ("z 92101", ["z", "92101"]),
            ('z "k1a 0b1"', ["z", "k1a 0b1"]),
            ("z k1a0b1 s on", ["z", "k1a0b1", "s", "on", "*"]),
            ("w1aw z 92101 k5dal", ["w1aw", "z", "92101", "k5dal"]),
        ]
        for line, words in cases:
            with self.subTest(line=line):
                self.search(line)
                self.assertEqual(self.shown(), kav_callsigns(words))
                self.assertEqual(self.query(), line)

    def test_a_record_is_shown_whole_and_a_redirect_where_it_led(self):
        self.search("wa5xyz")
        section = self.browser.find_element(By.CSS_SELECTOR, "#results section")
        self.assertEqual(section.find_element(By.TAG_NAME, "h2").text, "WA5XYZ")
        record = section.find_element(By.CSS_SELECTOR, ".record")
        age = int(re.search(r"\(age (\d+)\)", record.text).group(1))
        self.assertEqual(record.text.split("\n"), [
            "K5DAL EXTRA (E)", "JOHN Q SMITH JR", "1200 ELM ST", "DALLAS, TX 75201",
            "Licensed", "1985-07-19", "Born", f"1948-05-02 (age {age})",
            "Previous callsign", "WA5XYZ (class G)", "Grid square", "EM12pt",
            "Location", "32.8022, -96.7370 (approximate, from the zip code)"])
        self.assertEqual(section.find_element(By.CSS_SELECTOR, "p").text, "WA5XYZ was replaced by K5DAL")
        # Measured from the Enter that asked.
        first = self.script("return performance.getEntriesByName('first-result').map(e => e.duration)")
        self.assertEqual(len(first), 1)
        self.assertGreater(first[0], 0)

    def test_a_canadian_club_shows_its_trustee_and_morse(self):
        self.search("ve3rac")
        record = self.browser.find_element(By.CSS_SELECTOR, ".record")
        self.assertEqual(record.text.split("\n"), [
            "VE3RAC ADVANCED (K)", "RADIO AMATEURS OF CANADA", "720 BELFAST RD", "OTTAWA, ON K1G 0Z5",
            "Morse", "5 words a minute", "Trustee", "MARY JONES"])

    def test_a_previous_callsign_is_followed_and_back_returns(self):
        self.search("w8abc")
        link = self.browser.find_element(By.CSS_SELECTOR, ".record dd a")
        self.assertEqual(link.text, "WD8ABC")
        link.click()
        self.settled()
        self.assertEqual(self.query(), "WD8ABC")
        self.assertEqual(self.browser.find_element(By.CSS_SELECTOR, "#results section p").text,
                         "WD8ABC was replaced by W8ABC")
        self.assertEqual(self.shown(), ["W8ABC"])
        self.browser.back()
        self.settled()
        self.assertEqual(self.query(), "w8abc")
        self.assertEqual(self.browser.find_element(By.ID, "q").get_attribute("value"), "w8abc")
        self.assertEqual(self.browser.title, "w8abc - Callbook")
        # A suffix listing shows a redirect record as such, with its link.
        self.search("8abc")
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, ".record")[1].text,
                         "WD8ABC is now W8ABC")

    def test_a_long_name_search_pages_through_its_run(self):
        self.search("n pager")
        calls, ranges = self.every_page()
        self.assertEqual(ranges, ["Records 1 to 20, more follow", "Records 21 to 40, more follow",
                                  "Records 41 to 45"])
        self.assertEqual(calls, kav_callsigns(["n", "pager", "*"]))
        self.assertEqual(len(calls), 45)
        # Previous goes back a page, and the keyboard stays on the pager.
        previous = self.browser.find_elements(By.CSS_SELECTOR, ".pager button")[0]
        previous.click()
        self.wait.until(lambda b: self.script("return document.querySelector('.records').start") == 21)
        self.assertEqual(self.shown(), calls[20:40])
        self.assertEqual(self.script("return document.activeElement.textContent"), "Previous page")

    def test_a_miss_shows_kavds_message(self):
        cases = [
            ("zz9zzz", ["zz9zzz"]),
            ("n nobody xx", ["n", "nobody", "xx"]),
            ("s zz x", ["s", "zz", "x"]),
            ("z 00000", ["z", "00000"]),
            ("w1aw 1 k5dal", ["w1aw", "1", "k5dal"]),
        ]
        for line, words in cases:
            with self.subTest(line=line):
                self.search(line)
                misses = self.script("return [...document.querySelectorAll('#results .miss')]"
                                     ".map(m => m.textContent)")
                self.assertEqual(misses, kav_message(words)[-1:])
                self.assertTrue(misses)

    def test_a_whole_callsign_shows_its_entity_found_or_not(self):
        self.search("ve3xyz kh7k/w1qzh")
        entities = self.script("return [...document.querySelectorAll('#results .entity')]"
                               ".map(e => e.textContent)")
        self.assertEqual(len(entities), 2)
        self.assertTrue(entities[0].startswith("Entity: Canada, DXCC 1, "), entities[0])
        self.assertTrue(entities[1].startswith("Entity: Kure Island, DXCC 138, CQ zone 31, "),
                        entities[1])

    def test_record_text_is_shown_as_text_never_as_markup(self):
        self.search("w9xss")
        record = self.browser.find_element(By.CSS_SELECTOR, ".record")
        self.assertEqual(record.text.split("\n")[:4], [
            "W9XSS EXTRA (E)", "<IMG SRC=X ONERROR=ALERT(2)> <SCRIPT>ALERT(1)</SCRIPT>",
            "<B>1 MAIN ST</B> &AMP X", "CHICAGO, IL 60601"])
        self.assertEqual(self.script("return document.scripts.length"), 1)
        self.assertEqual(self.script("return document.querySelectorAll('#results img, #results b').length"), 0)
        with self.assertRaises(NoAlertPresentException):
            self.browser.switch_to.alert.text

    def test_the_page_opens_in_its_search_box_which_says_what_it_takes(self):
        self.assertEqual(self.script("return document.activeElement.id"), "q")
        self.assertEqual(self.browser.find_element(By.CSS_SELECTOR, "label[for=q]").text,
                         "Callsign, name, city or zip code")

    def test_the_footer_tells_the_canadian_lists_licence_and_source(self):
        # The fixture database holds Canadian certificates.
        self.wait.until(lambda b: self.browser.find_element(By.ID, "attribution").text)
        self.assertEqual(self.browser.find_element(By.TAG_NAME, "footer").text,
                         "Contains information licensed under the Open Government Licence - Canada. "
                         "Source: Innovation, Science and Economic Development Canada.")

    def test_an_expired_licence_is_marked_as_expired(self):
        self.search("k3old")
        self.assertEqual(self.browser.find_element(By.CSS_SELECTOR, ".record dl").text.split("\n"),
                         ["Licensed", "2010-02-01", "Expired", "2020-02-01 (expired)"])
        self.search("k3new")
        self.assertEqual(self.browser.find_element(By.CSS_SELECTOR, ".record dl").text.split("\n"),
                         ["Licensed", "2010-02-01", "Expires", "2036-02-01"])

    def test_keyboard_alone_searches_and_reaches_the_results(self):
        # The page opens with the keyboard in the search box.
        self.assertEqual(self.script("return document.activeElement.id"), "q")
        self.browser.switch_to.active_element.send_keys("abc" + Keys.ENTER)
        self.settled()
        for _ in range(8):
            self.browser.switch_to.active_element.send_keys(Keys.TAB)
            if self.script("return document.activeElement.classList.contains('record')"):
                break
        self.assertEqual(self.script("return document.activeElement.querySelector('.call').firstChild.textContent"),
                         kav_callsigns(["abc"])[0])

    def test_the_fields_are_written_as_a_line_of_kavs_commands(self):
        self.browser.find_element(By.CSS_SELECTOR, "#by-field summary").click()
        self.browser.find_element(By.ID, "f-last").send_keys("smith")
        self.browser.find_element(By.ID, "f-first").send_keys("jo")
        self.browser.find_element(By.ID, "f-state").send_keys("mo")
        self.browser.find_element(By.ID, "f-city").send_keys("saint louis")
        self.browser.find_element(By.CSS_SELECTOR, "#fields button").click()
        self.settled()
        self.assertEqual(self.query(), 'N smith jo S mo "saint louis"')
        self.assertEqual(self.shown(), kav_callsigns(["n", "smith", "jo", "s", "mo", "saint louis"]))
        for name in ("f-last", "f-first", "f-state", "f-city"):
            self.browser.find_element(By.ID, name).clear()
        self.browser.find_element(By.ID, "f-call").send_keys("w1aw")
        self.browser.find_element(By.ID, "f-zip").send_keys("k1a 0b1")
        self.browser.find_element(By.ID, "f-zip").send_keys(Keys.ENTER)
        self.settled()
        self.assertEqual(self.query(), 'w1aw Z "k1a 0b1"')
        self.assertEqual(self.shown(), ["W1AW", "VE3XYZ"])

    def test_a_grid_square_lists_the_records_of_its_zip_codes(self):
        self.search("fn31")
        answer = urllib.request.urlopen(self.address + "v1/grid/fn31?limit=20", timeout=10).read()
        expected = re.findall(r'"callsign":"([A-Z0-9]+)"', answer.decode())
        self.assertTrue(expected)
        self.assertEqual(self.shown(), expected)
        self.assertIn("grid square FN31", self.browser.find_element(By.CSS_SELECTOR, "#results .hint").text)

    def test_labels_and_contrast_in_the_light_and_the_dark_scheme(self):
        unlabelled = self.script(
            "return [...document.querySelectorAll('input')].filter(i => i.labels.length === 0).map(i => i.id)")
        self.assertEqual(unlabelled, [])
        self.assertEqual(self.script("return document.documentElement.lang"), "en")
        self.assertEqual(self.browser.find_element(By.ID, "status").get_attribute("role"), "status")
        backgrounds = []
        for scheme in ("light", "dark"):
            with self.subTest(scheme=scheme):
                self.browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                    "features": [{"name": "prefers-color-scheme", "value": scheme}]})
                self.search("wa5xyz zz9zzz")
                pairs = self.script(CONTRAST_SCRIPT)
                for what, ratio in pairs:
                    self.assertGreaterEqual(ratio, 4.5, f"{what} in the {scheme} scheme")
                backgrounds.append(self.script("return getComputedStyle(document.body).backgroundColor"))
        self.assertNotEqual(backgrounds[0], backgrounds[1])

    def test_the_page_is_small_keeps_nothing_and_allows_nothing_from_elsewhere(self):
        reply = urllib.request.urlopen(self.address + "?q=W1AW", timeout=10)
        page = reply.read()
        self.assertLess(len(page), 40 * 1024)
        self.assertEqual(reply.headers["Content-Type"], "text/html; charset=utf-8")
        self.assertIsNone(reply.headers["Set-Cookie"])
        text = page.decode("utf-8")

        def digest(tag):
            body = re.search(f"<{tag}>(.*?)</{tag}>", text, re.S).group(1)
            return hashlib.sha256(body.encode("utf-8")).digest().hex()

        script_hash = base64.b64encode(bytes.fromhex(digest("script"))).decode()
        style_hash = base64.b64encode(bytes.fromhex(digest("style"))).decode()
        self.assertEqual(reply.headers["Content-Security-Policy"],
                         f"default-src 'none'; script-src 'sha256-{script_hash}'; "
                         f"style-src 'sha256-{style_hash}'; connect-src 'self'; img-src data:; "
                         "base-uri 'none'; form-action 'self'; frame-ancestors 'none'")
        # Nothing outside the page is named: no address with a scheme.
        self.assertEqual(re.findall(r"(?:src|href)=\"(?!data:|\?)[^\"]*\"", text), [])
        self.search("w1aw")
        self.search("n smith john")
        self.assertEqual(self.script("return [document.cookie, localStorage.length, sessionStorage.length]"),
                         ["", 0, 0])
        # Nothing refused by the policy and no script error, in this test or
        # any before it (a miss's 404 is logged too, and is no fault).
        refused = [entry["message"] for entry in self.browser.get_log("browser")
                   if "Content Security Policy" in entry["message"] or "Uncaught" in entry["message"]]
        self.assertEqual(refused, [])

    def test_on_a_phone(self):
        self.browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})
        self.browser.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True})
        self.browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": "light"}]})
        self.browser.get(self.address + "?q=wa5xyz")
        self.settled()
        self.assertEqual(self.shown(), ["K5DAL"])
        self.assertEqual(self.script("return window.innerWidth"), 390)
        self.assertLessEqual(self.script("return document.documentElement.scrollWidth"), 390)
        # Targets big enough for a finger.
        heights = self.script("return [...document.querySelectorAll('button, input')]"
                              ".filter(e => e.offsetParent).map(e => e.getBoundingClientRect().height)")
        self.assertTrue(heights)
        self.assertGreaterEqual(min(heights), 44)
        folder = os.path.join(options.out, "browser")
        os.makedirs(folder, exist_ok=True)
        self.assertTrue(self.browser.save_screenshot(os.path.join(folder, "page-phone.png")))
        self.browser.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})

    def test_search_by_field_on_a_phone_takes_focus_and_view_to_the_results(self):
        self.browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": 390, "height": 701, "deviceScaleFactor": 1, "mobile": True})
        self.browser.get(self.address)
        self.browser.find_element(By.CSS_SELECTOR, "#by-field summary").click()
        self.browser.find_element(By.ID, "f-state").send_keys("mo")
        self.browser.find_element(By.ID, "f-city").send_keys("saint louis" + Keys.ENTER)
        self.settled()
        self.assertEqual(self.shown(), kav_callsigns(["s", "mo", "saint louis"]))
        focused = self.script("const e = document.activeElement; return [e.tagName, e.textContent]")
        self.assertEqual(focused, ["H2", 'S mo "saint louis"'])
        top, bottom = self.script("const r = document.activeElement.getBoundingClientRect();"
                                  " return [r.top, r.bottom]")
        self.assertGreaterEqual(top, 0)
        self.assertLessEqual(bottom, self.script("return window.innerHeight"))


# The contrast (WCAG) of the texts that matter against what lies under them.
CONTRAST_SCRIPT = """
function rgb(text) { return text.match(/[\\d.]+/g).map(Number); }
function under(e) {
  for (; e; e = e.parentElement) {
    const c = rgb(getComputedStyle(e).backgroundColor);
    if (c.length < 4 || c[3] > 0) return c;
  }
  return [255, 255, 255];
}
function luminance(c) {
  const l = c.slice(0, 3).map(v => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
  return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
}
const out = [];
for (const [what, selector] of [['text', 'h1'], ['hint', '.hint'], ['record', '.record p'],
                                 ['address', '.record .place'], ['term', '.record dt'],
                                 ['link', '.record a'], ['button', '#search button'],
                                 ['miss', '.miss'], ['field', '#q']]) {
  const e = document.querySelector(selector);
  if (!e) { out.push([what + ' (missing)', 0]); continue; }
  const a = luminance(rgb(getComputedStyle(e).color)), b = luminance(under(e));
  out.push([what, (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)]);
}
return out;
"""


def main():
    global options
    parser = argparse.ArgumentParser()
    for name in ("kav", "kavbuild", "kavd", "source", "out"):
        parser.add_argument("--" + name, required=True)
    options, rest = parser.parse_known_args()
    missing = harness.find_chromium()[2]
    if missing:
        return harness.leave_out(" and ".join(missing) + " not found")
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
