#!/usr/bin/env bash
# kavd's benchmark: single-callsign lookups through wrk at 1, 16 and 64
# connections against kavd on the national-size benchmark database, and, in
# the same run with the same number of worker threads, nginx serving one
# small pre-written JSON file. Requests per second, p50 and p99 latency, and
# kavd's resident memory beside its key tables; the table goes into the kavd
# section of bench/RESULTS.md.
#
# Usage: bash bench/kavd_bench.sh [--records N] [--threads T] [--seconds S] [--rounds R] [--smoke]
# Needs: sudo apt-get install wrk nginx-light (for the benchmark only)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build-bench
work=${KAV_BENCH_WORK:-$build/bench}/kavd
records=1000000
threads=4
seconds=5
rounds=3
smoke=0
results=$repo/bench/RESULTS.md
while [ $# -gt 0 ]; do
  case $1 in
    --records) records=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --smoke) smoke=1; records=10000; seconds=1; rounds=1; shift ;;
    *) echo "usage: bash bench/kavd_bench.sh [--records N] [--threads T] [--seconds S] [--smoke]" >&2; exit 2 ;;
  esac
done
[ "$smoke" = 1 ] && results=$work/RESULTS-smoke.md
source "$repo/bench/lib.sh"
for tool in wrk nginx; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || {
    echo "kavd_bench: $tool is not installed (sudo apt-get install wrk nginx-light)" >&2
    exit 1
  }
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

echo "== building kavd and kavbuild (Release) and the generator"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" kavd kavbuild >/dev/null
mkdir -p "$work"
c++ -std=c++20 -O2 -o "$work/generate" "$repo/bench/generate.cc"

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

# The key tables: every index file less its 48-byte header.
tables=0
for type in c n s z; do
  tables=$((tables + $(stat -c %s "$data/db/callbk$type.idx") - 48))
done

port_kavd=$((20000 + RANDOM % 10000))
port_nginx=$((port_kavd + 1))
run=$(mktemp -d)
chmod 755 "$run"
cleanup() {
  [ -n "${kavd_pid:-}" ] && kill "$kavd_pid" 2>/dev/null || true
  [ -f "$run/nginx.pid" ] && kill "$(cat "$run/nginx.pid")" 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT

start_kavd_at "$data/db" "$port_kavd" "$run/kavd.err"

# nginx's file: kavd's own answer for one callsign of the run.
call=$(head -1 "$data/calls.txt")
mkdir -p "$run/www"
curl -s "http://127.0.0.1:$port_kavd/v1/call/$call" >"$run/www/answer.json"
cat >"$run/nginx.conf" <<CONF
worker_processes $threads;
daemon on;
pid $run/nginx.pid;
error_log $run/nginx.err;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $run/tmp;
  proxy_temp_path $run/tmp;
  fastcgi_temp_path $run/tmp;
  uwsgi_temp_path $run/tmp;
  scgi_temp_path $run/tmp;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$port_nginx;
    location / { root $run/www; default_type application/json; }
  }
}
CONF
mkdir -p "$run/tmp"
"$nginx_bin" -p "$run" -c "$run/nginx.conf" -e "$run/nginx.err"
sleep 0.3

write_calls_script "$data/calls.txt" "$run/calls.lua"

# One wrk run: requests per second, p50 and p99 in ms.
measure() {
  local url=$1 connections=$2 script=${3:-}
  local wrk_threads=$((connections < threads ? connections : threads))
  local out
  out=$(wrk -t "$wrk_threads" -c "$connections" -d "${seconds}s" --latency ${script:+-s "$script"} "$url")
  wrk_figures "$out"
}

# The median of each figure over the rounds; kavd and nginx take turns, so
# that a busy moment of the machine falls on both.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
rows=""
for connections in 1 16 64; do
  echo "== $connections connections"
  k_rps=() k_p50=() k_p99=() n_rps=() n_p50=() n_p99=()
  for round in $(seq "$rounds"); do
    read -r a b c err < <(measure "http://127.0.0.1:$port_kavd/" "$connections" "$run/calls.lua")
    k_rps+=("$a") k_p50+=("$b") k_p99+=("$c")
    echo "  kavd  round $round: $a req/s, p50 $b ms, p99 $c ms, errors: $err"
    read -r a b c err < <(measure "http://127.0.0.1:$port_nginx/answer.json" "$connections")
    n_rps+=("$a") n_p50+=("$b") n_p99+=("$c")
    echo "  nginx round $round: $a req/s, p50 $b ms, p99 $c ms, errors: $err"
  done
  kr=$(median "${k_rps[@]}") k5=$(median "${k_p50[@]}") k9=$(median "${k_p99[@]}")
  nr=$(median "${n_rps[@]}") n5=$(median "${n_p50[@]}") n9=$(median "${n_p99[@]}")
  ratio=$(awk -v a="$kr" -v b="$nr" 'BEGIN { printf "%.2f", a / b }')
  rows+="| $connections | $kr | $k5 | $k9 | $nr | $n5 | $n9 | $ratio |"$'\n'
done
rss=$(awk '/^VmHWM/ {print $2}' "/proc/$kavd_pid/status")
rss_now=$(awk '/^VmRSS/ {print $2}' "/proc/$kavd_pid/status")
kill -TERM "$kavd_pid"
wait "$kavd_pid" || true
kavd_pid=""

section=$(cat <<TEXT
<!-- kavd section: written by bench/kavd_bench.sh -->
## kavd: single-callsign lookups over HTTP

\`bash bench/kavd_bench.sh\` on $(date -u +%Y-%m-%d), $(nproc) processors shared
with other work: $records records, kavd and nginx with $threads worker threads each,
\`wrk\` for ${seconds} s a run (as many wrk threads as connections, at most $threads), the median of
$rounds runs each, kavd and nginx taking turns,
every kavd request a random callsign of 10,000 from \`/v1/call/CALL\`,
nginx serving one pre-written JSON file of $(stat -c %s "$run/www/answer.json") bytes (a kavd answer).

| Connections | kavd req/s | kavd p50 ms | kavd p99 ms | nginx req/s | nginx p50 ms | nginx p99 ms | kavd / nginx |
|---|---|---|---|---|---|---|---|
${rows}
Goals: at least 0.5 of nginx's requests per second at 64 connections; p99 at
most 2 ms; resident memory at most the key tables + 16 MiB. kavd's key tables:
$((tables / 1024)) KiB; its peak resident memory: $rss KiB ($rss_now KiB at the end), so
$(( (rss - tables / 1024) / 1024 )) MiB beyond the tables.
<!-- end of kavd section -->
TEXT
)
put_section kavd "$section" "$results"
echo "== written to $results"
