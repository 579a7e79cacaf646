#!/usr/bin/env bash
# The entities' benchmark, on the national-size benchmark database (the one
# bench/kavd_bench.sh makes, made here when missing), with kavd pinned to its
# processors and wrk to others:
#   - the European callbook's DXCC query /dxcc.php beside /v1/call at 64
#     connections, for the same random callsigns of the database (alternating
#     runs, medians), and /dxcc.php for callsigns of the whole world (the
#     country file's exact callsigns and a callsign on every prefix);
#   - the cost of resolving one callsign beside looking its record up, and
#     the country table's reading time and memory (bench/entity_cost.cc).
# The table goes into the entities section of bench/RESULTS.md.
#
# Usage: bash bench/entity_bench.sh [--records N] [--seconds S] [--rounds R]
#        [--country-file FILE] [--smoke]
#   KAV_BENCH_KAVD_CORES (default 0-3) and KAV_BENCH_WRK_CORES (default 4-7)
#   name the processors of kavd and of wrk.
# Needs: sudo apt-get install wrk hamradio-files (for the benchmark only)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build-bench
work=${KAV_BENCH_WORK:-$build/bench}/kavd
records=1000000
seconds=10
rounds=3
smoke=0
country_file=/usr/share/hamradio-files/cty.dat
results=$repo/bench/RESULTS.md
kavd_cores=${KAV_BENCH_KAVD_CORES:-0-3}
wrk_cores=${KAV_BENCH_WRK_CORES:-4-7}
while [ $# -gt 0 ]; do
  case $1 in
    --records) records=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --country-file) country_file=$2; shift 2 ;;
    --smoke) smoke=1; records=10000; seconds=1; rounds=1; shift ;;
    *) echo "usage: bash bench/entity_bench.sh [--records N] [--seconds S] [--rounds R] [--country-file FILE] [--smoke]" >&2; exit 2 ;;
  esac
done
[ "$smoke" = 1 ] && results=$work/RESULTS-smoke.md
source "$repo/bench/lib.sh"
for tool in wrk taskset python3; do
  command -v "$tool" >/dev/null || {
    echo "entity_bench: $tool is not installed (sudo apt-get install wrk)" >&2
    exit 1
  }
done
[ -f "$country_file" ] || {
  echo "entity_bench: no country file $country_file (sudo apt-get install hamradio-files)" >&2
  exit 1
}
threads=$(taskset -c "$kavd_cores" nproc)

echo "== building kavd and kavbuild (Release), the generator and entity_cost"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" kavd kavbuild kavdcore kavgeo kavcore >/dev/null
mkdir -p "$work"
c++ -std=c++20 -O2 -o "$work/generate" "$repo/bench/generate.cc"
c++ -std=c++20 -O2 -I"$repo/geo" -I"$repo/src" -o "$work/entity_cost" \
  "$repo/bench/entity_cost.cc" "$build/libkavgeo.a" "$build/libkavcore.a" -pthread

data=$work/n$records
if [ ! -f "$data/ready" ]; then
  echo "== making the database of $records records"
  rm -rf "$data"
  mkdir -p "$data"
  "$work/generate" --records "$records" --seed 1 --out "$data"
  "$build/kavbuild" -o "$data/db" "$data/records.txt" >/dev/null
  rm -f "$data/sqlite.csv"
  touch "$data/ready"
fi

port=$((20000 + RANDOM % 10000))
run=$(mktemp -d)
cleanup() {
  [ -n "${kavd_pid:-}" ] && kill "$kavd_pid" 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT

# Callsigns of the whole world: every exact callsign of the country file
# and, for every prefix, the prefix with a digit where it has none and a
# suffix.
python3 - "$country_file" >"$run/world.txt" <<'PY'
import re, sys, urllib.parse
calls = []
for alias in re.split(r"[,;\s]+", open(sys.argv[1]).read()):
    alias = re.sub(r"[(\[<{~].*", "", alias)
    if not alias or ":" in alias or not re.fullmatch(r"=?[A-Z0-9/]+", alias):
        continue
    if alias.startswith("="):
        calls.append(alias[1:])
    else:
        calls.append(alias + ("" if alias[-1].isdigit() else "1") + "XYZ")
for call in calls:
    print(urllib.parse.quote(call, safe=""))
PY

taskset -c "$kavd_cores" "$build/kavd" --db "$data/db" --country-file "$country_file" \
  --listen "127.0.0.1:$port" 2>"$run/kavd.err" &
kavd_pid=$!
for _ in $(seq 100); do
  grep -q "listening on" "$run/kavd.err" && break
  sleep 0.1
done
grep -q "listening on" "$run/kavd.err" || { cat "$run/kavd.err" >&2; exit 1; }
rss_with=$(awk '/^VmRSS/ {print $2}' "/proc/$kavd_pid/status")

write_path_script "$data/calls.txt" "$run/calls.lua" "/v1/call/" ""
write_path_script "$data/calls.txt" "$run/dxcc.lua" "/dxcc.php?callsign=" ""
write_path_script "$run/world.txt" "$run/world.lua" "/dxcc.php?callsign=" ""

measure() {
  local script=$1
  local wrk_threads=$((64 < threads ? 64 : threads))
  local out
  out=$(taskset -c "$wrk_cores" wrk -t "$wrk_threads" -c 64 -d "${seconds}s" --latency \
    -s "$script" "http://127.0.0.1:$port/")
  wrk_figures "$out"
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

c_rps=() c_p99=() d_rps=() d_p99=() w_rps=() w_p99=() d_ratio=() w_ratio=()
for ((r = 0; r < rounds; ++r)); do
  echo "== round $((r + 1)) of $rounds"
  read -r a b c err < <(measure "$run/calls.lua"); c_rps+=("$a"); c_p99+=("$c")
  echo "  /v1/call $a req/s, p99 $c ms ($err)"
  read -r a b c err < <(measure "$run/dxcc.lua"); d_rps+=("$a"); d_p99+=("$c")
  echo "  /dxcc.php $a req/s, p99 $c ms ($err)"
  read -r a b c err < <(measure "$run/world.lua"); w_rps+=("$a"); w_p99+=("$c")
  echo "  /dxcc.php (world) $a req/s, p99 $c ms ($err)"
  # The machine's load changes from run to run: each round's own ratio.
  d_ratio+=("$(ratio "${d_rps[r]}" "${c_rps[r]}")") w_ratio+=("$(ratio "${w_rps[r]}" "${c_rps[r]}")")
done
cr=$(median "${c_rps[@]}") c9=$(median "${c_p99[@]}")
dr=$(median "${d_rps[@]}") d9=$(median "${d_p99[@]}")
wr=$(median "${w_rps[@]}") w9=$(median "${w_p99[@]}")
dq=$(median "${d_ratio[@]}") wq=$(median "${w_ratio[@]}")
kill -TERM "$kavd_pid"; wait "$kavd_pid" || true; kavd_pid=""

echo "== the cost of one resolution beside one lookup"
"$work/entity_cost" "$country_file" "$data/db" "$data/calls.txt" >"$run/cost.txt"
cat "$run/cost.txt"
figure() { awk -v k="$1" '$1 == k {print $2}' "$run/cost.txt"; }
version=$(grep -o '=VER[0-9]*' "$country_file" | head -1 | cut -c5-)

section=$(cat <<TEXT
<!-- entities section: written by bench/entity_bench.sh -->
## Entities: the DXCC query and the cost of a resolution

\`bash bench/entity_bench.sh\` on $(date -u +%Y-%m-%d), $(nproc) processors shared with
other work: $records records; kavd on processors $kavd_cores ($threads of them) with its
default thread count, \`wrk\` on processors $wrk_cores, 64 connections; ${seconds} s a run,
the median of $rounds rounds, each running the three in turn (the last column the median of
the rounds' own ratios, as the machine's load changes from round to round); the country file of hamradio-files ($version,
$(figure entities) entities, $(figure exact) exact callsigns, $(figure prefixes) prefixes).

| Request | req/s | p99 ms | Against /v1/call |
|---|---|---|---|
| \`/v1/call/CALL\`, a random callsign of the database's 10,000 | $cr | $c9 | 1 |
| \`/dxcc.php?callsign=CALL\`, the same callsigns | $dr | $d9 | $dq (rounds: ${d_ratio[*]}) |
| \`/dxcc.php?callsign=CALL\`, $(wc -l <"$run/world.txt") callsigns of the whole world | $wr | $w9 | $wq (rounds: ${w_ratio[*]}) |

One callsign read into its parts and resolved: $(figure resolve_us) µs; its first record
looked up in the database: $(figure lookup_us) µs (\`bench/entity_cost.cc\`, the best of
three passes over the list, 20 times each). Reading the country file: $(figure read_ms) ms.
The table in memory: $(( $(figure table_bytes) / 1024 )) KiB, one for each generation
served (kavd's resident size with it $rss_with KiB).

Goals: \`/dxcc.php\` at least 0.9 of \`/v1/call\` at 64 connections; a resolution no
dearer than a lookup.
<!-- end of entities section -->
TEXT
)
put_section entities "$section" "$results"
echo "== written to $results"
