#!/usr/bin/env bash
# Times kavbuild --uls on a synthetic national dump as it is published: the
# full dump packed as a weekly zip archive and six daily zip archives of
# about 1% changed, cancelled and new licences each. kavbuild reading all
# seven is set against the time just to inflate the three members of the
# weekly archive (unzip -p) and against sqlite3 importing the three
# unpacked files with an index on the identifier; its peak memory comes
# from /usr/bin/time -v.
# Usage: bash bench/uls_bench.sh [LICENCES] [BUILD_DIR]
# Needs: zip unzip sqlite3 hyperfine time (Debian packages of those names).
set -euo pipefail
cd "$(dirname "$0")/.."
licences=${1:-1500000}
build=$(realpath "${2:-build}")
for tool in zip unzip sqlite3 hyperfine /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "uls_bench: $tool is needed" >&2; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

g++ -O2 -std=c++20 -o uls_generate "$OLDPWD/bench/uls_generate.cc"
./uls_generate dump "$licences" 6
zip -q -j weekly.zip dump/weekly/HD.dat dump/weekly/EN.dat dump/weekly/AM.dat
updates=()
for day in 1 2 3 4 5 6; do
  zip -q -j "day$day.zip" "dump/day$day/HD.dat" "dump/day$day/EN.dat" "dump/day$day/AM.dat"
  updates+=(--uls-update "day$day.zip")
done
ls -l weekly.zip day*.zip dump/weekly

kavbuild="$build/kavbuild --uls weekly.zip ${updates[*]} -o out"
fresh="rm -rf out out.kavbuild-*"
columns() { local n=$1 list="c1"; for ((i = 2; i <= n; i++)); do list+=",c$i"; done; echo "$list"; }
cat > import.sql <<EOF
.mode list
.separator |
CREATE TABLE hd($(columns 59));
CREATE TABLE en($(columns 30));
CREATE TABLE am($(columns 18));
.import dump/weekly/HD.dat hd
.import dump/weekly/EN.dat en
.import dump/weekly/AM.dat am
CREATE INDEX hd_identifier ON hd(c2);
CREATE INDEX en_identifier ON en(c2);
CREATE INDEX am_identifier ON am(c2);
EOF

hyperfine --warmup 1 --runs 5 --export-json fast.json \
  --prepare "$fresh" --command-name kavbuild "$kavbuild" \
  --prepare true --command-name unzip "unzip -p weekly.zip HD.dat EN.dat AM.dat > /dev/null"
hyperfine --runs 3 --export-json sqlite.json \
  --prepare "rm -f uls.db" --command-name sqlite3 "sqlite3 uls.db < import.sql"

eval "$fresh"
/usr/bin/time -v $kavbuild 2> time.txt || { cat time.txt; exit 1; }
grep -v -E '^\s' time.txt
grep -E 'Elapsed|Maximum resident|User time|System time' time.txt

python3 - <<'EOF'
import json
medians = {}
for name in ("fast.json", "sqlite.json"):
    for result in json.load(open(name))["results"]:
        medians[result["command"]] = result["median"]
peak = 0
for line in open("time.txt"):
    if "Maximum resident" in line:
        peak = int(line.split(":")[1]) / 1024
k, u, s = medians["kavbuild"], medians["unzip"], medians["sqlite3"]
print(f"kavbuild (weekly + 6 daily archives): {k:.2f} s median, peak {peak:.0f} MiB")
print(f"unzip -p of the weekly archive:       {u:.2f} s  ratio {k / u:.2f} (goal <= 1.2)")
print(f"sqlite3 .import with indexes:         {s:.2f} s  ratio {k / s:.2f} (goal <= 0.25)")
print(f"peak memory {peak:.0f} MiB (goal <= 1024)")
EOF

# The import's rules, each alone (bench/uls_rules.cc), and the memory that a
# hostile member takes: 200 MB without a line feed, and 200 MB of NUL
# bytes, each zipped as the HD.dat of an archive.
echo "== the rules alone"
c++ -std=c++20 -O2 -I"$OLDPWD/tools" -I"$OLDPWD/geo" -I"$OLDPWD/src" -o uls_rules "$OLDPWD/bench/uls_rules.cc" \
  "$build/libkavbuildcore.a" "$build/libkavgeo.a" "$build/libkavcore.a" -larchive -pthread
./uls_rules "$scratch"
echo "== hostile members"
for kind in line nul; do
  mkdir -p "hostile_$kind"
  if [ "$kind" = line ]; then { printf 'HD|'; head -c 200000000 /dev/zero | tr '\0' x; } > "hostile_$kind/HD.dat"
  else head -c 200000000 /dev/zero > "hostile_$kind/HD.dat"; fi
  : > "hostile_$kind/AM.dat"; : > "hostile_$kind/EN.dat"
  zip -q -j "hostile_$kind.zip" "hostile_$kind/HD.dat" "hostile_$kind/EN.dat" "hostile_$kind/AM.dat"
  rm -rf "hostile_$kind"
  /usr/bin/time -v "$build/kavbuild" --uls "hostile_$kind.zip" -o hostile_out 2> hostile.txt || true
  echo "$kind: $(head -1 hostile.txt)"
  grep -E 'Elapsed|Maximum resident' hostile.txt
done
# The search of text typed with accents: a second search, folded, only when
# the first finds nothing (kav one-shot on the sample database).
echo "== a name typed with an accent"
hyperfine --warmup 3 --runs 30 -N \
  --command-name "kav n munoz *" "env KAVPATH=$build/data $build/kav n munoz *" \
  --command-name "kav n muñoz *" "env KAVPATH=$build/data $build/kav n muñoz *"
