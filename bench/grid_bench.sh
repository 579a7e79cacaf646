#!/usr/bin/env bash
# The cost of the location in a kavd lookup: single-callsign requests
# through wrk at 64 connections against kavd on the national-size benchmark
# database, once without the zip-point file and once with it (a gazetteer
# made up for every zip code of the generated records), alternating, each
# three times; and, with the file, grid square listings of one page. The table
# goes into the grid section of bench/RESULTS.md.
#
# Usage: bash bench/grid_bench.sh [--records N] [--threads T] [--seconds S] [--smoke]
# Needs: sudo apt-get install wrk (for the benchmark only)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build-bench
work=${KAV_BENCH_WORK:-$build/bench}/grid
records=1000000
threads=4
seconds=10
connections=64
smoke=0
results=$repo/bench/RESULTS.md
while [ $# -gt 0 ]; do
  case $1 in
    --records) records=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --smoke) smoke=1; records=10000; seconds=2; shift ;;
    *) echo "usage: bash bench/grid_bench.sh [--records N] [--threads T] [--seconds S] [--smoke]" >&2; exit 2 ;;
  esac
done
[ "$smoke" = 1 ] && results=$work/RESULTS-smoke.md
source "$repo/bench/lib.sh"
command -v wrk >/dev/null || { echo "grid_bench: wrk is not installed (sudo apt-get install wrk)" >&2; exit 1; }

echo "== building kavd and kavbuild (Release) and the generator"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" kavd kavbuild kavdcore >/dev/null
mkdir -p "$work"
c++ -std=c++20 -O2 -o "$work/generate" "$repo/bench/generate.cc"
c++ -std=c++20 -O2 -I"$repo/server" -I"$repo/geo" -I"$repo/src" -o "$work/location_cost" \
  "$repo/bench/location_cost.cc" "$build/libkavdcore.a" "$build/libkavgeo.a" "$build/libkavcore.a" -pthread

data=$work/n$records
if [ ! -f "$data/ready" ]; then
  echo "== making the databases of $records records, without and with zip points"
  rm -rf "$data"
  mkdir -p "$data"
  "$work/generate" --records "$records" --seed 1 --out "$data"
  write_gazetteer "$data/records.txt" "$data/gazetteer.txt"
  "$build/kavbuild" -o "$data/without" "$data/records.txt" >/dev/null
  "$build/kavbuild" -o "$data/with" --zip-points "$data/gazetteer.txt" "$data/records.txt" >/dev/null
  touch "$data/ready"
fi

run=$(mktemp -d)
cleanup() {
  [ -n "${kavd_pid:-}" ] && kill "$kavd_pid" 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT

write_calls_script "$data/calls.txt" "$run/calls.lua"
# Grid squares of the zip points, at random, one page of 10 records each.
awk -F'\t' 'NR > 1 && NR <= 2001 { lat = $3 + 90; lon = $4 + 180
    printf "%c%c%d%d\n", 65 + int(lon / 20), 65 + int(lat / 10), int(lon % 20 / 2), int(lat % 10) }' \
  "$data/gazetteer.txt" | sort -u >"$run/squares.txt"
cat >"$run/squares.lua" <<LUA
local squares = {}
for line in io.lines("$run/squares.txt") do squares[#squares + 1] = line end
math.randomseed(os.time() + math.floor(os.clock() * 1000000))
request = function()
  return wrk.format("GET", "/v1/grid/" .. squares[math.random(#squares)] .. "?limit=10")
end
LUA

start_kavd() {
  local port=$((20000 + RANDOM % 10000))
  start_kavd_at "$data/$1" "$port" "$run/kavd.err"
  url=http://127.0.0.1:$port/
}
stop_kavd() {
  kill -TERM "$kavd_pid"
  wait "$kavd_pid" || true
  kavd_pid=""
}
# One wrk run against url: requests per second, p50 and p99 in ms, errors.
measure() {
  local script=$1 out
  out=$(wrk -t "$threads" -c "$connections" -d "${seconds}s" --latency -s "$script" "$url")
  wrk_figures "$out"
}

# The CPU time of the location alone, for a record of the first zip code.
first_record=$(awk -F, 'length($12) >= 5 && NF >= 12 { print; exit }' "$data/records.txt")
read -r cost_without cost_with cost_lookup bytes_without bytes_with < \
  <("$work/location_cost" "$data/with/callbkzip.txt" "$first_record")
echo "one record's JSON: $cost_without us without, $cost_with us with the location; lookup $cost_lookup us"

rows=""
declare -A all_rps all_p50
for round in 1 2 3; do
  for db in without with; do
    echo "== round $round, $db the zip-point file"
    start_kavd "$db"
    curl -s "${url}v1/call/$(head -1 "$data/calls.txt")" >"$run/answer-$db.json"
    read -r rps p50 p99 errors < <(measure "$run/calls.lua")
    echo "$rps req/s p50 $p50 ms p99 $p99 ms ($errors)"
    rows+="| /v1/call/CALL | $db | $round | $rps | $p50 | $p99 |"$'\n'
    all_rps[$db]+="$rps "
    all_p50[$db]+="$p50 "
    if [ "$db" = with ] && [ "$round" = 3 ]; then
      read -r rps p50 p99 errors < <(measure "$run/squares.lua")
      echo "grid: $rps req/s p50 $p50 ms p99 $p99 ms ($errors)"
      rows+="| /v1/grid/SQUARE?limit=10 | with | $round | $rps | $p50 | $p99 |"$'\n'
    fi
    stop_kavd
  done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
summary="Medians of the three rounds: without the file $(median "${all_rps[without]}") req/s, p50
$(median "${all_p50[without]}") ms; with it $(median "${all_rps[with]}") req/s, p50 $(median "${all_p50[with]}") ms."

section=$(cat <<TEXT
<!-- grid section: written by bench/grid_bench.sh -->
## kavd: the location from the zip code

\`bash bench/grid_bench.sh\` on $(date -u +%Y-%m-%d), $(nproc) processors shared
with other work: $records records, $(($(wc -l <"$data/gazetteer.txt") - 1)) zip points,
kavd with $threads worker threads, \`wrk\` with $threads threads and $connections
connections for ${seconds} s per row; every call request a random callsign of
10,000, without the zip-point file and with it, in turn, three times; the grid row
asks for one page of 10 records of a random 4-character square that holds
zip points. An answer with the file is $(stat -c %s "$run/answer-with.json") bytes, without it
$(stat -c %s "$run/answer-without.json").

| Request | Zip-point file | Round | req/s | p50 ms | p99 ms |
|---|---|---|---|---|---|
${rows}
${summary}

CPU time of one record's answer alone (\`bench/location_cost.cc\`, the best of
five passes of 200,000): kavd's JSON of a record made and written out in
$cost_without µs without the location ($bytes_without bytes) and $cost_with µs with it
($bytes_with bytes); the zip code's lookup and grid square alone take $cost_lookup µs.
<!-- end of grid section -->
TEXT
)
put_section grid "$section" "$results"
echo "== written to $results"
