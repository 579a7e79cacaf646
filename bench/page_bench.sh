#!/usr/bin/env bash
# How soon kavd's search page shows its first result after Enter, on the
# national-size benchmark database (with zip points, as a club would serve
# it): a headless Chromium types random callsigns, suffixes, a name, a city
# and a zip code into the page and presses Enter, and the page measures each
# search from the Enter to the frame that shows its first answer. The table
# goes into the page section of bench/RESULTS.md.
#
# Usage: bash bench/page_bench.sh [--records N] [--count C] [--smoke]
# Needs: sudo apt-get install chromium chromium-driver python3-selenium
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build-bench
work=${KAV_BENCH_WORK:-$build/bench}/page
records=1000000
count=200
threads=4
smoke=0
results=$repo/bench/RESULTS.md
while [ $# -gt 0 ]; do
  case $1 in
    --records) records=$2; shift 2 ;;
    --count) count=$2; shift 2 ;;
    --smoke) smoke=1; records=10000; count=20; shift ;;
    *) echo "usage: bash bench/page_bench.sh [--records N] [--count C] [--smoke]" >&2; exit 2 ;;
  esac
done
[ "$smoke" = 1 ] && results=$work/RESULTS-smoke.md
source "$repo/bench/lib.sh"
export PYTHONDONTWRITEBYTECODE=1
python=""
for candidate in ${KAV_PYTHON:-} python3 /usr/bin/python3; do
  if command -v "$candidate" >/dev/null 2>&1 && "$candidate" -c 'import selenium' 2>/dev/null; then
    python=$candidate
    break
  fi
done
[ -n "$python" ] || { echo "page_bench: no Python with Selenium (sudo apt-get install python3-selenium)" >&2; exit 1; }

echo "== building kavd and kavbuild (Release) and the generator"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" kavd kavbuild >/dev/null
mkdir -p "$work"
c++ -std=c++20 -O2 -o "$work/generate" "$repo/bench/generate.cc"

data=$work/n$records
if [ ! -f "$data/ready" ]; then
  echo "== making the database of $records records with zip points"
  rm -rf "$data"
  mkdir -p "$data"
  "$work/generate" --records "$records" --seed 1 --out "$data"
  write_gazetteer "$data/records.txt" "$data/gazetteer.txt"
  "$build/kavbuild" -o "$data/db" --zip-points "$data/gazetteer.txt" "$data/records.txt" >/dev/null
  touch "$data/ready"
fi
# shellcheck disable=SC1091
source "$data/cases.env"

run=$(mktemp -d)
cleanup() {
  [ -n "${kavd_pid:-}" ] && kill "$kavd_pid" 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT
port=$((20000 + RANDOM % 10000))
start_kavd_at "$data/db" "$port" "$run/kavd.err"

echo "== $count callsign searches and the others through the page"
figures=$("$python" "$repo/bench/page_bench.py" --address "http://127.0.0.1:$port/" \
  --calls "$data/calls.txt" --count "$count" --name "$NAME_LAST" "$NAME_FIRST" \
  --city "$BIG_STATE" "$BIG_CITY" --zip "$ZIP")
echo "$figures"
rows=$(awk -F'\t' '{ printf "| %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5 }' <<<"$figures")
page_bytes=$(curl -s "http://127.0.0.1:$port/" | wc -c)
chromium_version=$(chromium --version 2>/dev/null | awk '{ print $1, $2 }' || echo Chromium)

section=$(cat <<TEXT
<!-- page section: written by bench/page_bench.sh -->
## kavd: the search page, from Enter to the first result

\`bash bench/page_bench.sh\` on $(date -u +%Y-%m-%d), $(nproc) processors shared
with other work: $records records with zip points, kavd with $threads worker
threads on 127.0.0.1, headless $chromium_version. Each search is typed into the
page's box and sent with Enter; the page measures from the Enter's event to
the frame that shows the first answer (the request, kavd's search, the JSON,
the records put into the page, and the wait for that frame, up to 17 ms
at 60 frames a second). The page is $page_bytes bytes. Times in ms:

| Search | Searches | Median | p95 | Largest |
|---|---|---|---|---|
$rows

Callsigns are drawn at random from 10,000 of the records; a suffix is one
of theirs; the name is \`N $NAME_LAST $NAME_FIRST\`, the city \`S $BIG_STATE "$BIG_CITY"\`
(the largest state's), the zip code \`Z $ZIP\`, each showing its first page of 20.
The goal is the first result within 100 ms of Enter: $(awk -F'\t' '$5 > m { m = $5 } END { print (m < 100 ? "met, the slowest search took " m " ms" : "not met: " m " ms") }' <<<"$figures").
<!-- end of page section -->
TEXT
)
put_section page "$section" "$results"
echo "== written to $results"
