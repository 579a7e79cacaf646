#!/usr/bin/env bash
# kavlog's benchmark: a log of 100,000 contacts (random callsigns of the
# national-size benchmark database, one contact a line as a digital-mode
# program writes them) filled in and checked by kavlog, against the same
# 100,000 lookups made through kavd over HTTP: one after another on one
# connection, as a logger looks callsigns up, and as fast as wrk gets them
# at 64 connections. Peak memory of kavlog on that log and on a log of a
# million contacts tells that it reads a log a contact at a time. The table
# goes into the kavlog section of bench/RESULTS.md.
#
# Usage: bash bench/kavlog_bench.sh [--records N] [--contacts N] [--threads T] [--smoke]
# Needs: sudo apt-get install hyperfine wrk curl time (for the benchmark only)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build-bench
work=${KAV_BENCH_WORK:-$build/bench}/kavlog
records=1000000
contacts=100000
threads=4
seconds=5
smoke=0
results=$repo/bench/RESULTS.md
while [ $# -gt 0 ]; do
  case $1 in
    --records) records=$2; shift 2 ;;
    --contacts) contacts=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --smoke) smoke=1; records=10000; contacts=10000; seconds=1; shift ;;
    *) echo "usage: bash bench/kavlog_bench.sh [--records N] [--contacts N] [--threads T] [--smoke]" >&2; exit 2 ;;
  esac
done
[ "$smoke" = 1 ] && results=$work/RESULTS-smoke.md
source "$repo/bench/lib.sh"
for tool in hyperfine wrk curl /usr/bin/time; do
  command -v "$tool" >/dev/null || {
    echo "kavlog_bench: $tool is not installed (sudo apt-get install hyperfine wrk curl time)" >&2
    exit 1
  }
done

echo "== building kavlog, kavd and kavbuild (Release) and the generator"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" kav kavlog kavd kavbuild >/dev/null
mkdir -p "$work"
c++ -std=c++20 -O2 -o "$work/generate" "$repo/bench/generate.cc"

data=$work/n$records-c$contacts
if [ ! -f "$data/ready" ]; then
  echo "== making the database of $records records with zip points, and the logs"
  rm -rf "$data"
  mkdir -p "$data"
  "$work/generate" --records "$records" --seed 1 --lookups "$contacts" --out "$data"
  write_gazetteer "$data/records.txt" "$data/gazetteer.txt"
  "$build/kavbuild" -o "$data/db" --zip-points "$data/gazetteer.txt" "$data/records.txt" >/dev/null
  write_log() {
    awk -v copies="$1" 'BEGIN { print "Benchmark log\n<adif_ver:5>3.1.0\n<programid:6>WSJT-X\n<EOH>" }
      { calls[NR] = $1 }
      END { for (c = 0; c < copies; ++c) for (i = 1; i <= NR; ++i)
        printf "<call:%d>%s <gridsquare:0> <mode:3>FT8 <rst_sent:3>-10 <qso_date:8>20240601 <time_on:6>%06d <band:3>20m <freq:9>14.075123 <eor>\n",
          length(calls[i]), calls[i], (i * 7) % 240000 }' "$data/calls.txt"
  }
  write_log 1 >"$data/log.adi"
  write_log 10 >"$data/million.adi"
  touch "$data/ready"
fi
logged=$(grep -c '<eor>' "$data/log.adi")
million=$(grep -c '<eor>' "$data/million.adi")

run=$(mktemp -d)
cleanup() {
  [ -n "${kavd_pid:-}" ] && kill "$kavd_pid" 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT

kavlog=$build/kavlog
db=$data/db
echo "== kavlog fill and check of $logged contacts"
# The search core alone: kav looking the same callsigns up, one a line.
{ echo "m 5"; cat "$data/calls.txt"; } >"$run/kav_input.txt"
hyperfine -N --warmup 1 --runs 10 --export-json "$run/kavlog.json" \
  "$kavlog fill $data/log.adi --db $db -o $run/filled.adi" \
  "$kavlog check $data/log.adi --db $db" -i >/dev/null
KAVPATH=$db hyperfine --warmup 1 --runs 10 --export-json "$run/kav.json" \
  "$build/kav - < $run/kav_input.txt > /dev/null" >/dev/null
read -r fill_s check_s < <(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(r[0]["median"], r[1]["median"])' "$run/kavlog.json")
kav_s=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$run/kav.json")
filled=$(grep -c '<name:' "$run/filled.adi" || true)
measured() {   # $1: %M or %e; the rest: the command
  local format=$1
  shift
  /usr/bin/time -f "$format" -o "$run/time.txt" "$@" >/dev/null 2>&1
  tail -1 "$run/time.txt"
}
peak_fill=$(measured %M "$kavlog" fill "$data/log.adi" --db "$db")
peak_million=$(measured %M "$kavlog" fill "$data/million.adi" --db "$db")
million_s=$(measured %e "$kavlog" fill "$data/million.adi" --db "$db")

echo "== the same lookups through kavd"
port=$((20000 + RANDOM % 10000))
start_kavd_at "$db" "$port" "$run/kavd.err"
awk -v port="$port" '{ printf "url = \"http://127.0.0.1:%d/v1/call/%s\"\noutput = \"/dev/null\"\n", port, $1 }' \
  "$data/calls.txt" >"$run/curl.cfg"
start=$(date +%s.%N)
curl -s -K "$run/curl.cfg"
end=$(date +%s.%N)
curl_s=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
write_calls_script "$data/calls.txt" "$run/calls.lua"
read -r rps p50 p99 errors < <(wrk_figures "$(wrk -t "$threads" -c 64 -d "${seconds}s" --latency -s "$run/calls.lua" "http://127.0.0.1:$port/")")
wrk_s=$(awk -v n="$logged" -v r="$rps" 'BEGIN { printf "%.3f", n / r }')
kill -TERM "$kavd_pid"
wait "$kavd_pid" || true
kavd_pid=""

ms() { awk -v s="$1" 'BEGIN { printf "%.0f ms", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
section=$(cat <<TEXT
<!-- kavlog section: written by bench/kavlog_bench.sh -->
## kavlog: a log of $logged contacts filled in from the callbook

\`bash bench/kavlog_bench.sh\` on $(date -u +%Y-%m-%d), $(nproc) processors shared with
other work (load average $(cut -d' ' -f1 /proc/loadavg) at the end): $records records with zip points; a log of $logged contacts, one a
line as a digital-mode program writes them, each a random callsign of a normal
record ($filled of them given a name), each given its entity from the
installed country file (read at start, about 10 ms). kavlog's times are the
median of 10 \`hyperfine\` runs from a warm page cache, the whole run of the
program (loading the database included); kavd's are the same $logged lookups
of \`/v1/call/CALL\` with kavd on the same database ($threads worker threads).

| Case | Time for $logged contacts | kavlog / this |
|---|---|---|
| \`kavlog fill LOG -o OUT\` | $(ms "$fill_s") | 1 |
| \`kavlog check LOG\` | $(ms "$check_s") | $(ratio "$fill_s" "$check_s") |
| \`kav -\` looking the same callsigns up, one a line (the search core alone) | $(ms "$kav_s") | $(ratio "$fill_s" "$kav_s") |
| kavd, one lookup after another on one connection (\`curl\`, as a logger asks) | $(ms "$curl_s") | $(ratio "$fill_s" "$curl_s") |
| kavd at 64 connections (\`wrk\`, $rps req/s, p50 $p50 ms) | $(ms "$wrk_s") | $(ratio "$fill_s" "$wrk_s") |

Goal: $logged contacts filled within 1 s: $(awk -v s="$fill_s" 'BEGIN { print (s <= 1 ? "met" : "not met") }').
Peak resident memory of \`kavlog fill\`: $peak_fill KiB for $logged contacts,
$peak_million KiB for a log of $million contacts (filled in $million_s s): the log is
read one contact at a time.
<!-- end of kavlog section -->
TEXT
)
put_section kavlog "$section" "$results"
echo "== written to $results"
