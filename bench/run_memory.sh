#!/usr/bin/env bash
# Peak resident memory of a batch at rate 50 over 16 progressive 36-megapixel
# photos, on one worker and on every core, under a budget of 1500M and under
# one too large to hold anything back; and of one thumbnail at rate 50 and at
# rate 100.
#   bash bench/run_memory.sh [build folder]   (default: build)
set -euo pipefail
build=${1:-build}
bench="$build/bench/bench_memory"
dir="${TMPDIR:-/tmp}/kelvaro-bench-memory"
out="$dir/out"
"$bench" --make-photos "$dir"
echo "photos: $(du -sh --exclude=out "$dir" | cut -f1) in $dir"

peak() {  # prints the command's own output and its peak RSS in MB
  local report
  report=$(/usr/bin/time -v "$@" 2>&1)
  echo "$report" | grep -v -E '^\s' || true
  echo "$report" | awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); printf "  peak RSS %d MB\n", $2 / 1024}'
}

cores=$(nproc)
for limit in 1500M 100G; do
  for jobs in 1 "$cores"; do
    rm -rf "$out"
    peak "$bench" --run "$dir" "$out" "$jobs" "$limit"
  done
done
for rate in 50 100; do
  echo "one thumbnail of photo0.jpg at rate $rate:"
  peak "$bench" --thumbnail "$dir/photo0.jpg" "$out/single.jpg" "$rate"
done
rm -rf "$out"
