#!/usr/bin/env bash
# Times kavbuild --uls on a synthetic national dump: builds the generator,
# writes 1.5 million licences (or $1) into a scratch folder, compiles them
# with the kavbuild of a build folder (default build/) under /usr/bin/time -v
# and prints the wall time and the peak memory.
# Usage: bash bench/uls_bench.sh [LICENCES] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
licences=${1:-1500000}
build=${2:-build}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

g++ -O2 -std=c++20 -o "$scratch/uls_generate" bench/uls_generate.cc
mkdir -p "$scratch/dump"
"$scratch/uls_generate" "$scratch/dump" "$licences"
ls -l "$scratch/dump"
/usr/bin/time -v "$build/kavbuild" --uls "$scratch/dump" -o "$scratch/callbk" 2> "$scratch/time.txt" || {
  cat "$scratch/time.txt"; exit 1; }
grep -v -E '^\s' "$scratch/time.txt"
grep -E 'Elapsed|Maximum resident|User time|System time' "$scratch/time.txt"
ls -l "$scratch/callbk"
