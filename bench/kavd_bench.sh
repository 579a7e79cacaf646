#!/usr/bin/env bash
# kavd's benchmark, on the national-size benchmark database, with kavd and
# nginx pinned to the same processors and wrk to others:
#   - single-callsign lookups at 64, 256 and 1,024 connections against nginx
#     tuned as a static server is deployed (as many workers as kavd has
#     processors, sendfile, open_file_cache) serving one file per callsign,
#     kavd's own answer for it, both asked by the same random-callsign
#     script; the server that runs first alternates by round; medians;
#   - the public shape as XML beside the same as JSON;
#   - fairness: 64 connections of lookups alone, and beside 16 connections
#     of the costliest request, a name search that reads the whole file;
#   - pages far into long runs (a state's last page, a page halfway through
#     every name), which the index's counts of records per block find;
#   - a reload: new connections' p99 without reloads and with a SIGHUP every
#     half second;
#   - memory: 1,000 connections that ask for a long listing and never read.
# kavd runs with its default thread count, which follows the processors it
# may run on. The table goes into the kavd section of bench/RESULTS.md.
#
# Usage: bash bench/kavd_bench.sh [--records N] [--seconds S] [--rounds R] [--smoke] [--lookups]
#   --lookups runs the first table alone (and writes nothing).
#   KAV_BENCH_KAVD_CORES (default 0-3) and KAV_BENCH_WRK_CORES (default 4-7)
#   name the processors of kavd and nginx, and of wrk.
# Needs: sudo apt-get install wrk nginx-light (for the benchmark only)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build-bench
work=${KAV_BENCH_WORK:-$build/bench}/kavd
records=1000000
seconds=10
rounds=3
smoke=0
lookups_only=0
results=$repo/bench/RESULTS.md
kavd_cores=${KAV_BENCH_KAVD_CORES:-0-3}
wrk_cores=${KAV_BENCH_WRK_CORES:-4-7}
while [ $# -gt 0 ]; do
  case $1 in
    --records) records=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --smoke) smoke=1; records=10000; seconds=1; rounds=1; shift ;;
    --lookups) lookups_only=1; shift ;;
    *) echo "usage: bash bench/kavd_bench.sh [--records N] [--seconds S] [--rounds R] [--smoke] [--lookups]" >&2; exit 2 ;;
  esac
done
[ "$smoke" = 1 ] && results=$work/RESULTS-smoke.md
source "$repo/bench/lib.sh"
for tool in wrk nginx taskset python3; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || {
    echo "kavd_bench: $tool is not installed (sudo apt-get install wrk nginx-light)" >&2
    exit 1
  }
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
# As many threads as kavd has processors: nginx's workers and wrk's threads.
threads=$(taskset -c "$kavd_cores" nproc)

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
  [ -n "${reloads_pid:-}" ] && kill "$reloads_pid" 2>/dev/null || true
  [ -f "$run/nginx.pid" ] && kill "$(cat "$run/nginx.pid")" 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT

# kavd on the database at port_kavd, on kavd's processors with its default
# thread count; kavd_pid is its process.
start_kavd() {
  taskset -c "$kavd_cores" "$build/kavd" --db "$data/db" --listen "127.0.0.1:$port_kavd" 2>"$run/kavd.err" &
  kavd_pid=$!
  for _ in $(seq 100); do
    grep -q "listening on" "$run/kavd.err" && break
    sleep 0.1
  done
  grep -q "listening on" "$run/kavd.err" || { cat "$run/kavd.err" >&2; exit 1; }
}
stop_kavd() {
  kill -TERM "$kavd_pid"
  wait "$kavd_pid" || true
  kavd_pid=""
}
start_kavd
kavd_threads=$(awk '/^Threads/ {print $2}' "/proc/$kavd_pid/status")

# nginx's files: kavd's own answer for every callsign of the run, one file
# each, at the path that kavd answers it at, so that one script asks both.
mkdir -p "$run/www/v1/call"
python3 - "$port_kavd" "$data/calls.txt" "$run/www/v1/call" <<'PY'
import http.client, os, sys
port, calls, folder = int(sys.argv[1]), sys.argv[2], sys.argv[3]
connection = http.client.HTTPConnection("127.0.0.1", port)
for call in open(calls).read().split():
    connection.request("GET", "/v1/call/" + call)
    answer = connection.getresponse()
    body = answer.read()
    if answer.status != 200:
        sys.exit("kavd answered %d for %s" % (answer.status, call))
    with open(os.path.join(folder, call), "wb") as out:
        out.write(body)
PY
answer_files=$(ls "$run/www/v1/call" | wc -l)
answer_bytes=$(cat "$run/www/v1/call/"* | wc -c)
# nginx as a static server is deployed: a worker for each processor, files
# sent by sendfile, their descriptors and sizes kept in open_file_cache.
cat >"$run/nginx.conf" <<CONF
worker_processes $threads;
daemon on;
pid $run/nginx.pid;
error_log $run/nginx.err;
events { worker_connections 4096; }
worker_rlimit_nofile 65536;
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  open_file_cache max=20000 inactive=120s;
  open_file_cache_valid 120s;
  open_file_cache_min_uses 1;
  open_file_cache_errors on;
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
taskset -c "$kavd_cores" "$nginx_bin" -p "$run" -c "$run/nginx.conf" -e "$run/nginx.err"
sleep 0.3

write_path_script "$data/calls.txt" "$run/calls.lua" "/v1/call/" ""
write_path_script "$data/calls.txt" "$run/json.lua" "/" "/json"
write_path_script "$data/calls.txt" "$run/xml.lua" "/" "/xml"

# One wrk run on wrk's processors: requests per second, p50 and p99 in ms,
# and wrk's errors. Extra arguments go to wrk.
measure() {
  local url=$1 connections=$2 script=$3 length=${4:-$seconds}
  shift 4 || shift $#
  local wrk_threads=$((connections < threads ? connections : threads))
  local out
  ulimit -n 8192 2>/dev/null || true
  out=$(taskset -c "$wrk_cores" wrk -t "$wrk_threads" -c "$connections" -d "${length}s" --latency \
    ${script:+-s "$script"} "$@" "$url")
  wrk_figures "$out"
}

# The median of each figure over the rounds.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

rows=""
# One round of a server on the lookups: its figures go into the arrays of
# its name.
lookup_round() {
  local who=$1 port=$2 connections=$3 round=$4
  read -r a b c err < <(measure "http://127.0.0.1:$port/" "$connections" "$run/calls.lua")
  if [ "$who" = kavd ]; then k_rps+=("$a") k_p50+=("$b") k_p99+=("$c")
  else n_rps+=("$a") n_p50+=("$b") n_p99+=("$c"); fi
  printf '  %-5s round %s: %s req/s, p50 %s ms, p99 %s ms, errors: %s\n' "$who" "$round" "$a" "$b" "$c" "$err"
}
# A warm-up of each, so that neither is first to the page cache.
measure "http://127.0.0.1:$port_kavd/" 64 "$run/calls.lua" 2 >/dev/null
measure "http://127.0.0.1:$port_nginx/" 64 "$run/calls.lua" 2 >/dev/null
for connections in 64 256 1024; do
  echo "== $connections connections"
  k_rps=() k_p50=() k_p99=() n_rps=() n_p50=() n_p99=()
  for round in $(seq "$rounds"); do
    # The server that runs first alternates by round.
    if [ $((round % 2)) = 1 ]; then
      lookup_round kavd "$port_kavd" "$connections" "$round"
      lookup_round nginx "$port_nginx" "$connections" "$round"
    else
      lookup_round nginx "$port_nginx" "$connections" "$round"
      lookup_round kavd "$port_kavd" "$connections" "$round"
    fi
  done
  kr=$(median "${k_rps[@]}") k5=$(median "${k_p50[@]}") k9=$(median "${k_p99[@]}")
  nr=$(median "${n_rps[@]}") n5=$(median "${n_p50[@]}") n9=$(median "${n_p99[@]}")
  # The ratios of each round's two runs, back to back: on a machine whose
  # other work comes and goes, a round's pair saw much the same load.
  pairs=() p99s=()
  for i in "${!k_rps[@]}"; do
    pairs+=("$(ratio "${k_rps[i]}" "${n_rps[i]}")") p99s+=("$(ratio "${k_p99[i]}" "${n_p99[i]}")")
  done
  rows+="| $connections | $kr | $k5 | $k9 | $nr | $n5 | $n9 | $(median "${pairs[@]}") | $(median "${p99s[@]}") |"$'\n'
  echo "  the rounds' ratios: ${pairs[*]}; of p99: ${p99s[*]}"
done
if [ "$lookups_only" = 1 ]; then
  printf '%s' "$rows"
  exit 0
fi

echo "== the public shape: XML beside JSON, 64 connections"
j_rps=() x_rps=() j_p99=() x_p99=()
for round in $(seq "$rounds"); do
  read -r a b c err < <(measure "http://127.0.0.1:$port_kavd/" 64 "$run/json.lua")
  j_rps+=("$a") j_p99+=("$c")
  echo "  JSON round $round: $a req/s, p99 $c ms, errors: $err"
  read -r a b c err < <(measure "http://127.0.0.1:$port_kavd/" 64 "$run/xml.lua")
  x_rps+=("$a") x_p99+=("$c")
  echo "  XML  round $round: $a req/s, p99 $c ms, errors: $err"
done
jr=$(median "${j_rps[@]}") xr=$(median "${x_rps[@]}")
j9=$(median "${j_p99[@]}") x9=$(median "${x_p99[@]}")

echo "== fairness: 64 connections of lookups alone and beside 16 of the costliest request"
costly="http://127.0.0.1:$port_kavd/v1/name?last=*&first=ZZZZ"
a_rps=() a_p99=() f_rps=() f_p99=() c_rps=()
for round in $(seq "$rounds"); do
  read -r a b c err < <(measure "http://127.0.0.1:$port_kavd/" 64 "$run/calls.lua")
  a_rps+=("$a") a_p99+=("$c")
  echo "  alone  round $round: $a req/s, p99 $c ms"
  taskset -c "$wrk_cores" wrk -t 2 -c 16 -d "$((seconds + 2))s" "$costly" >"$run/costly.out" &
  costly_pid=$!
  sleep 1
  read -r a b c err < <(measure "http://127.0.0.1:$port_kavd/" 64 "$run/calls.lua")
  wait "$costly_pid" || true
  f_rps+=("$a") f_p99+=("$c")
  cr=$(awk '/^Requests\/sec/ {print $2}' "$run/costly.out")
  c_rps+=("$cr")
  echo "  beside round $round: $a req/s, p99 $c ms; the costly request: $cr req/s"
done
ar=$(median "${a_rps[@]}") a9=$(median "${a_p99[@]}")
fr=$(median "${f_rps[@]}") f9=$(median "${f_p99[@]}") cr=$(median "${c_rps[@]}")

echo "== pages far into long runs: the last page of the largest state, a page halfway through the names"
state_run=$(awk -F, '$11 == "CA"' "$data/records.txt" | wc -l)
state_offset=$((state_run > 100 ? state_run - 100 : 0))
name_offset=$((records / 2))
deep_state="/v1/location?state=CA&offset=$state_offset&limit=100"
deep_name="/v1/name?last=*&offset=$name_offset"
ds_rps=() ds_p50=() dn_rps=() dn_p50=()
for round in $(seq "$rounds"); do
  read -r a b c err < <(measure "http://127.0.0.1:$port_kavd$deep_state" 64 "")
  ds_rps+=("$a") ds_p50+=("$b")
  echo "  state round $round: $a req/s, p50 $b ms, errors: $err"
  read -r a b c err < <(measure "http://127.0.0.1:$port_kavd$deep_name" 64 "")
  dn_rps+=("$a") dn_p50+=("$b")
  echo "  names round $round: $a req/s, p50 $b ms, errors: $err"
done
dsr=$(median "${ds_rps[@]}") ds5=$(median "${ds_p50[@]}")
dnr=$(median "${dn_rps[@]}") dn5=$(median "${dn_p50[@]}")

echo "== reload: a new connection for every request, without and with a SIGHUP every half second"
r0=() r1=() rr=()
for round in $(seq "$rounds"); do
  read -r a b c err < <(measure "http://127.0.0.1:$port_kavd/" 16 "$run/calls.lua" "$seconds" -H "Connection: close")
  r0+=("$c")
  echo "  quiet     round $round: $a req/s, p99 $c ms"
  before=$(grep -c "reloaded the database" "$run/kavd.err" || true)
  ( while :; do kill -HUP "$kavd_pid"; sleep 0.5; done ) &
  reloads_pid=$!
  read -r a b c err < <(measure "http://127.0.0.1:$port_kavd/" 16 "$run/calls.lua" "$seconds" -H "Connection: close")
  kill "$reloads_pid"
  wait "$reloads_pid" 2>/dev/null || true
  reloads_pid=""
  sleep 1
  after=$(grep -c "reloaded the database" "$run/kavd.err" || true)
  r1+=("$c") rr+=("$((after - before))")
  echo "  reloading round $round: $a req/s, p99 $c ms, $((after - before)) reloads"
done
q9=$(median "${r0[@]}") l9=$(median "${r1[@]}") reloads=$(median "${rr[@]}")
rss_run=$(awk '/^VmHWM/ {print $2}' "/proc/$kavd_pid/status")
stop_kavd

echo "== memory: 1000 connections that ask for a long listing and never read"
start_kavd
rss_start=$(awk '/^VmRSS/ {print $2}' "/proc/$kavd_pid/status")
python3 - "$port_kavd" "$seconds" <<'PY' &
import socket, sys, time
port, seconds = int(sys.argv[1]), float(sys.argv[2])
asked = b"GET /v1/location?state=CA&limit=1000 HTTP/1.1\r\nHost: x\r\n\r\n" * 4
held = []
for _ in range(1000):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect(("127.0.0.1", port))
    s.sendall(asked)
    held.append(s)
time.sleep(seconds)
PY
stubborn_pid=$!
sleep 2
read -r a b c err < <(measure "http://127.0.0.1:$port_kavd/" 64 "$run/calls.lua" 5)
echo "  lookups meanwhile: $a req/s, p99 $c ms"
meanwhile_rps=$a meanwhile_p99=$c
wait "$stubborn_pid" || true
rss_peak=$(awk '/^VmHWM/ {print $2}' "/proc/$kavd_pid/status")
busy=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port_kavd/v1/health")
stop_kavd
echo "  peak $rss_peak KiB (at start $rss_start KiB); health afterwards: $busy"

section=$(cat <<TEXT
<!-- kavd section: written by bench/kavd_bench.sh -->
## kavd under load and abuse

\`bash bench/kavd_bench.sh\` on $(date -u +%Y-%m-%d), $(nproc) processors shared
with other work: $records records; kavd and nginx on processors $kavd_cores ($threads of them),
kavd with its default thread count ($kavd_threads threads in all: workers, long-search
threads and the main thread), nginx with $threads workers, \`wrk\` on processors $wrk_cores;
${seconds} s a run, the median of $rounds runs, kavd and nginx taking turns and the one that
runs first alternating by round. nginx is tuned as a static server is deployed
(\`sendfile\`, \`tcp_nopush\`, \`open_file_cache\`) and serves one file for each
callsign, kavd's own answer for it ($answer_files files, $answer_bytes bytes in all); both
are asked by the same \`wrk\` script, \`/v1/call/CALL\` with a random callsign of those
$answer_files for every request.

The two ratio columns are the medians of each round's ratio (kavd's run and nginx's, back
to back), not the ratio of the medians.

| Connections | kavd req/s | kavd p50 ms | kavd p99 ms | nginx req/s | nginx p50 ms | nginx p99 ms | kavd / nginx | p99 kavd / nginx |
|---|---|---|---|---|---|---|---|---|
${rows}
| Case | Figures | Goal |
|---|---|---|
| the public shape at 64 connections, \`/CALL/xml\` beside \`/CALL/json\` | XML $xr req/s (p99 $x9 ms), JSON $jr req/s (p99 $j9 ms): $(ratio "$xr" "$jr") | XML ≥ 0.9 of JSON |
| fairness: 64 connections of lookups beside 16 of \`/v1/name?last=*&first=ZZZZ\` | $fr req/s, p99 $f9 ms, against $ar req/s (p99 $a9 ms) alone: $(ratio "$fr" "$ar"); the costly request $cr req/s | ≥ 0.5 of alone, p99 ≤ 10 ms |
| a deep page at 64 connections: \`$deep_state\` (the last 100 of the state's $state_run records) | $dsr req/s, p50 $ds5 ms | found by the index's counts, on the workers |
| a deep page at 64 connections: \`$deep_name\` | $dnr req/s, p50 $dn5 ms | found by the index's counts, on the workers |
| reload: 16 connections, a new one for each request, SIGHUP every 0.5 s ($reloads reloads a run) | p99 $l9 ms, against $q9 ms without: $(ratio "$l9" "$q9") | ≤ 2 |
| memory: 1,000 connections asking for \`/v1/location?state=CA&limit=1000\` four times and never reading | peak resident $rss_peak KiB, $(( (rss_peak - tables / 1024) / 1024 )) MiB beyond the key tables ($((tables / 1024)) KiB); lookups meanwhile $meanwhile_rps req/s, p99 $meanwhile_p99 ms | ≤ tables + 64 MiB |

Goals of the first table: at least 1.0 of nginx's requests per second at every
row, and a p99 within 1.2 of nginx's. kavd's peak resident memory over the
load runs: $rss_run KiB.
<!-- end of kavd section -->
TEXT
)
put_section kavd "$section" "$results"
echo "== written to $results"
