#!/usr/bin/env bash
# Runs the browser tests of the search page with a Python that has Selenium:
# the one KAV_PYTHON names, else python3 on PATH, else the system's.
#   run.sh KAV KAVBUILD KAVD SOURCE_DIR BUILD_DIR
# Status 77 (left out) without Selenium, Chromium or its WebDriver, except
# when CI=true, where that fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# The sources stay as they are: no __pycache__ beside the tests.
export PYTHONDONTWRITEBYTECODE=1
for python in ${KAV_PYTHON:-} python3 /usr/bin/python3; do
  if command -v "$python" >/dev/null 2>&1 && "$python" -c 'import selenium' 2>/dev/null; then
    exec "$python" "$here/page_test.py" --kav "$1" --kavbuild "$2" --kavd "$3" --source "$4" --out "$5"
  fi
done
if [ "${CI:-}" = true ]; then
  echo "browser tests: no Python with Selenium (CI needs python3-selenium, chromium, chromium-driver)"
  exit 1
fi
echo "browser tests left out: no Python with Selenium (apt-get install python3-selenium chromium chromium-driver)"
exit 77
