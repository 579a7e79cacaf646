# What the kavd benchmarks share, sourced by them after they have set build
# and threads: kavd started on a database, a made-up gazetteer of the
# records' zip codes, wrk's script of random
# callsigns, wrk's figures with the latencies in milliseconds, and a section
# of the results file written in place.

# Starts kavd on the database $1 at 127.0.0.1:$2 with $threads worker
# threads, its messages in the file $3, and waits until it listens (else
# shows its messages and ends the script); kavd_pid is its process.
start_kavd_at() {
  "$build/kavd" --db "$1" --listen "127.0.0.1:$2" --threads "$threads" 2>"$3" &
  kavd_pid=$!
  for _ in $(seq 100); do
    grep -q "listening on" "$3" && break
    sleep 0.1
  done
  grep -q "listening on" "$3" || { cat "$3" >&2; exit 1; }
}

# Writes to $2 a gazetteer in the Census file's form with a made-up point,
# spread over the contiguous states, for every five-digit zip code of the
# record lines $1.
write_gazetteer() {
  awk -F, 'length($12) >= 5 { print substr($12, 1, 5) }' "$1" | sort -u |
    awk 'BEGIN { OFS = "\t"; print "GEOID", "ALAND", "INTPTLAT", "INTPTLONG" }
         { n = $1 + 0; lat = 25 + (n * 7919 % 24000) / 1000; lon = -124 + (n * 104729 % 57000) / 1000
           printf "%s\t1000\t%.6f\t%.6f\n", $1, lat, lon }' >"$2"
}

# Writes to $2 wrk's script whose every request asks for a callsign of the
# list $1 at random.
write_calls_script() {
  cat >"$2" <<LUA
local calls = {}
for line in io.lines("$1") do calls[#calls + 1] = line end
math.randomseed(os.time() + math.floor(os.clock() * 1000000))
request = function()
  return wrk.format("GET", "/v1/call/" .. calls[math.random(#calls)])
end
LUA
}

# Writes to $2 wrk's script whose every request asks for $3CALL$4, CALL a
# callsign of the list $1 at random.
write_path_script() {
  cat >"$2" <<LUA
local calls = {}
for line in io.lines("$1") do calls[#calls + 1] = line end
math.randomseed(os.time() + math.floor(os.clock() * 1000000))
request = function()
  return wrk.format("GET", "$3" .. calls[math.random(#calls)] .. "$4")
end
LUA
}

to_ms() {
  awk -v t="$1" 'BEGIN {
    if (t ~ /us$/) { sub(/us$/, "", t); printf "%.3f", t / 1000 }
    else if (t ~ /ms$/) { sub(/ms$/, "", t); printf "%.3f", t }
    else if (t ~ /s$/) { sub(/s$/, "", t); printf "%.3f", t * 1000 }
    else print t }'
}

# The figures of wrk's output $1 (of a run with --latency): requests per
# second, p50 and p99 in ms, and the errors it names (or "none").
wrk_figures() {
  local rps p50 p99 errors
  rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$1")
  p50=$(awk '$1 == "50%" {print $2}' <<<"$1")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$1")
  errors=$(awk '/Non-2xx|Socket errors/ {print}' <<<"$1" | tr '\n' ' ')
  echo "$rps $(to_ms "$p50") $(to_ms "$p99") ${errors:-none}"
}

# Puts the section $2, which runs from a line "<!-- $1 section..." to the
# line "<!-- end of $1 section -->", into the results file $3 in place of
# the one there, or at its end.
put_section() {
  local name=$1 section=$2 results=$3
  if [ -f "$results" ] && grep -q "<!-- $name section" "$results"; then
    awk -v repl="$section" -v first="<!-- $name section" -v last="<!-- end of $name section -->" '
      index($0, first) { print repl; skip = 1; next }
      index($0, last) { skip = 0; next }
      !skip { print }' "$results" >"$results.new"
    mv "$results.new" "$results"
  else
    { [ -f "$results" ] && echo; echo "$section"; } >>"$results"
  fi
}
