"""How soon the search page shows its first result after Enter: a headless
Chromium on the page of a running kavd types each search into the box and
presses Enter; the page measures from the Enter's event to the frame that
shows the first answer (its "first-result" measure).

  page_bench.py --address URL --calls FILE --count N --name LAST FIRST
                --city STATE CITY --zip ZIP

Prints one line per kind of search: kind, searches, median, p95 and
largest in ms."""

import argparse
import os
import random
import re
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "browser"))
import browser as harness  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--calls", required=True)
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--name", nargs=2, required=True)
    parser.add_argument("--city", nargs=2, required=True)
    parser.add_argument("--zip", required=True)
    options = parser.parse_args()
    chromium, driver_path, missing = harness.find_chromium()
    if missing:
        print("page_bench: " + " and ".join(missing) + " not found", file=sys.stderr)
        return 1
    with open(options.calls, encoding="ascii") as listed:
        calls = [line.strip() for line in listed if line.strip()]
    random.seed(1)
    kinds = {
        "callsign": [random.choice(calls) for _ in range(options.count)],
        "suffix": [re.sub(r"^[A-Z]*[0-9]", "", random.choice(calls)) for _ in range(options.count // 4)],
        "name": ["N %s %s" % tuple(options.name)] * (options.count // 10),
        "state and city": ['S %s "%s"' % tuple(options.city)] * (options.count // 10),
        "zip": ["Z " + options.zip] * (options.count // 10),
    }
    browser = harness.start_browser(chromium, driver_path)
    try:
        browser.get(options.address)
        wait = WebDriverWait(browser, 20)
        box = browser.find_element(By.ID, "q")
        for kind, lines in kinds.items():
            times = []
            for line in lines:
                browser.execute_script("performance.clearMeasures('first-result')")
                box.clear()
                box.send_keys(line + Keys.ENTER)
                wait.until(lambda b: b.execute_script(
                    "return performance.getEntriesByName('first-result').length === 1 &&"
                    " !document.querySelector('#results [aria-busy]')"))
                times.append(browser.execute_script(
                    "return performance.getEntriesByName('first-result')[0].duration"))
            times.sort()
            p95 = times[min(len(times) - 1, int(len(times) * 0.95))]
            print(f"{kind}\t{len(times)}\t{statistics.median(times):.1f}\t{p95:.1f}\t{times[-1]:.1f}")
    finally:
        browser.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main())
