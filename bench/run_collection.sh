#!/usr/bin/env bash
# kelvaro-batch on a collection of 1,000 small photos in 50 nested folders, on
# every core: the whole tree with --recursive, the same 50 folders named one
# by one, and the plan (walk and checks) alone.
#   bash bench/run_collection.sh [build folder]   (default: build)
set -euo pipefail
build=${1:-build}
dir="${TMPDIR:-/tmp}/kelvaro-bench-collection"
rm -rf "$dir"
"$build/tests/cli/kelvaro-make-collection" "$dir/photos" 1000 50
mapfile -t folders < <(find "$dir/photos" -type d | sort)

# Best of 7 runs, in milliseconds.
best_of() {
  local best=""
  for _ in 1 2 3 4 5 6 7; do
    rm -rf "$dir/out" && mkdir "$dir/out"
    local start=$(date +%s%N)
    "$@" > /dev/null
    local ms=$(( ($(date +%s%N) - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}
recursive=$(best_of "$build/cli/kelvaro-batch" -r --fit 160x160 --out "$dir/out" "$dir/photos")
named=$(best_of "$build/cli/kelvaro-batch" --fit 160x160 --out "$dir/out" "${folders[@]}")
echo "1000 photos, 50 folders, $(nproc) cores, --fit 160x160:"
echo "  --recursive over the tree:     $recursive ms"
echo "  the 50 folders named one by one: $named ms"
mkdir -p "$dir/out"
"$build/bench/bench_collection" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  "$dir/photos" "$dir/out" 2>&1 | grep -E '_median|^Benchmark|^-'
