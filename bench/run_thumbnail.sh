#!/usr/bin/env bash
# Thumbnail speed and memory, side by side with djpeg on the same files.
#   bash bench/run_thumbnail.sh [build folder]   (default: build)
set -euo pipefail
build=${1:-build}
bench="$build/bench/bench_thumbnail"
dir="${TMPDIR:-/tmp}/kelvaro-bench-thumbnail"
"$bench" --make-photos "$dir"

# djpeg -dct float: the full decode of the library's own tool, best of 3 runs
# of 10 decodes each.
for photo in photo12 photo24; do
  best=""
  for round in 1 2 3; do
    start=$(date +%s%N)
    for i in $(seq 10); do djpeg -dct float -outfile /dev/null "$dir/$photo.jpg"; done
    ms=$(( ($(date +%s%N) - start) / 10000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "djpeg -dct float -outfile /dev/null $photo.jpg: $best ms per decode"
done

"$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_filter='.*' 2>&1 | grep -E '_median|^Benchmark|^-'

# Peak resident memory of one thumbnail of the 24-megapixel photo at rate 50.
pixels=$((8000 * 3000))
bytes=$(stat -c %s "$dir/photo24.jpg")
peak_kb=$(/usr/bin/time -v "$bench" --thumbnail "$dir/photo24.jpg" "$dir/out24.jpg" 2>&1 |
          awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
echo "peak RSS, photo24 (8000x3000, $bytes bytes) at rate 50: $peak_kb kB" \
     "= $(( peak_kb * 1024 - bytes )) bytes above the file = " \
     "$(awk -v p="$peak_kb" -v b="$bytes" -v n="$pixels" 'BEGIN { printf "%.2f", (p * 1024 - b) / n }') bytes per source pixel"
