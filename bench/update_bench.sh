#!/usr/bin/env bash
# Times kavupdate's fetch against curl's own for the same file over
# loopback: nginx on 127.0.0.1 serves the published folder layout, with a
# weekly l_amat.zip of SIZE MiB (three small licence files and a stored
# member of random bytes, so that nothing inflates for long) and seven small
# dailies. Each round fetches the weekly archive once with
# curl -o FILE (its speed_download) and once with kavupdate from an empty
# cache (the rate of its log line for l_amat.zip), in turn; the medians of
# the rounds are set side by side. A last run against the filled cache
# counts what an unchanged set of sources costs: one request each, all 304.
# Usage: bash bench/update_bench.sh [SIZE_MIB] [ROUNDS] [BUILD_DIR]
# Needs: nginx (sudo apt-get install nginx-light), curl, zip, python3.
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-1024}
rounds=${2:-7}
build=$(realpath "${3:-build}")
for tool in nginx curl zip python3; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
    { echo "update_bench: $tool is needed (sudo apt-get install nginx-light curl zip)" >&2; exit 1; }
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$build/kavupdate" ] || { echo "update_bench: no $build/kavupdate; build first" >&2; exit 1; }

run=$(mktemp -d)
chmod 755 "$run"
cleanup() {
  [ -f "$run/nginx.pid" ] && kill "$(cat "$run/nginx.pid")" 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT

www=$run/www
mkdir -p "$www/complete" "$www/daily" "$run/tmp" "$run/members"
(
  cd "$run/members"
  printf 'HD|1|||W1AW|A|HA|03/15/2021|03/15/2031\r\n' >HD.dat
  printf 'EN|1|||W1AW|L|||Percy||Hiram||||||Newington|CT|06111\r\n' >EN.dat
  printf 'AM|1|||W1AW|E\r\n' >AM.dat
  head -c "$((size * 1024 * 1024))" /dev/urandom >padding.bin
  zip -q -0 "$www/complete/l_amat.zip" HD.dat EN.dat AM.dat padding.bin
  rm padding.bin
  for day in sun mon tue wed thu fri sat; do
    zip -q "$www/daily/l_am_$day.zip" HD.dat EN.dat AM.dat
  done
)
bytes=$(stat -c %s "$www/complete/l_amat.zip")

port=$((20000 + RANDOM % 10000))
cat >"$run/nginx.conf" <<CONF
worker_processes 2;
daemon on;
pid $run/nginx.pid;
error_log $run/nginx.err;
events { worker_connections 256; }
http {
  access_log $run/access.log;
  sendfile on;
  client_body_temp_path $run/tmp;
  proxy_temp_path $run/tmp;
  fastcgi_temp_path $run/tmp;
  uwsgi_temp_path $run/tmp;
  scgi_temp_path $run/tmp;
  server {
    listen 127.0.0.1:$port;
    location / { root $www; default_type application/zip; }
  }
}
CONF
"$nginx_bin" -p "$run" -c "$run/nginx.conf" -e "$run/nginx.err"
sleep 0.3
url=http://127.0.0.1:$port

curl_rates=()
update_rates=()
for round in $(seq "$rounds"); do
  rm -f "$run/curl.zip"
  rate=$(curl -s -o "$run/curl.zip" -w '%{speed_download}' "$url/complete/l_amat.zip")
  curl_rates+=("$rate")
  rm -f "$run/curl.zip"
  rm -rf "$run/cache" "$run/db" "$run/db.kavbuild-"* "$run/.db.kavbuild-lock"
  "$build/kavupdate" -o "$run/db" --cache "$run/cache" --no-ised --uls-url "$url/complete/" \
    --uls-daily-url "$url/daily/" 2>"$run/update.err" || true
  line=$(grep '^kavupdate: l_amat.zip: fetched' "$run/update.err") ||
    { cat "$run/update.err" >&2; exit 1; }
  mib=$(echo "$line" | sed 's/.*(\([0-9.]*\) MiB\/s).*/\1/')
  update_rates+=("$(python3 -c "print($mib * 1024 * 1024)")")
  echo "  round $round: curl $(python3 -c "print(round($rate / 1048576, 1))") MiB/s, kavupdate $mib MiB/s"
done

# The unchanged set: a run against the cache the last round filled, its
# requests counted in nginx's log.
: >"$run/access.log"
status_unchanged=0
start=$(date +%s.%N)
"$build/kavupdate" -o "$run/db" --cache "$run/cache" --no-ised --uls-url "$url/complete/" \
  --uls-daily-url "$url/daily/" 2>"$run/unchanged.err" || status_unchanged=$?
time_unchanged=$(python3 -c "print('%.3f' % ($(date +%s.%N) - $start))")
sleep 0.2
unchanged="$(wc -l <"$run/access.log") requests, $(grep -c '" 304 ' "$run/access.log" || true) of them 304"

python3 - "$bytes" "$rounds" "$status_unchanged" "$unchanged" "$time_unchanged" \
  "${curl_rates[@]}" -- "${update_rates[@]}" <<'EOF'
import statistics, sys
args = sys.argv[1:]
size, rounds, status, unchanged, unchanged_time = int(args[0]), int(args[1]), args[2], args[3], args[4]
rest = args[5:]
cut = rest.index("--")
curl = [float(x) for x in rest[:cut]]
update = [float(x) for x in rest[cut + 1:]]
mc, mu = statistics.median(curl), statistics.median(update)
print()
print("weekly archive: %d bytes, %d rounds" % (size, rounds))
print("curl:      median %.1f MiB/s (%s)" % (mc / 1048576, ", ".join("%.0f" % (x / 1048576) for x in curl)))
print("kavupdate: median %.1f MiB/s (%s)" % (mu / 1048576, ", ".join("%.0f" % (x / 1048576) for x in update)))
print("kavupdate / curl: %.2f (goal: at least 0.9)" % (mu / mc))
print("unchanged run of the 8 sources: exit status %s, %s, %s s" % (status, unchanged, unchanged_time))
EOF
