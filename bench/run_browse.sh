#!/usr/bin/env bash
# Folder listing and preview speed, the preview side by side with djpeg on the
# same 24-megapixel photo, and the preview's peak memory.
#   bash bench/run_browse.sh [build folder]   (default: build)
set -euo pipefail
build=${1:-build}
dir="${TMPDIR:-/tmp}/kelvaro-bench-thumbnail"
"$build/bench/bench_thumbnail" --make-photos "$dir"

best=""
for round in 1 2 3; do
  start=$(date +%s%N)
  for i in $(seq 10); do djpeg -dct float -outfile /dev/null "$dir/photo24.jpg"; done
  ms=$(( ($(date +%s%N) - start) / 10000000 ))
  if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done
echo "djpeg -dct float -outfile /dev/null photo24.jpg: $best ms per decode"

QT_QPA_PLATFORM=offscreen "$build/bench/bench_browse" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>&1 | grep -E '_median|^Benchmark|^-'

peak() {
  QT_QPA_PLATFORM=offscreen /usr/bin/time -v "$build/bench/bench_browse" --preview "$1" 2>&1 |
    awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}'
}
base_kb=$(peak "$dir/no-such-photo.jpg")  # the window alone, nothing previewed
peak_kb=$(peak "$dir/photo24.jpg")
echo "peak RSS: window alone $base_kb kB, with the preview of photo24 $peak_kb kB:" \
     "$(( peak_kb - base_kb )) kB more (a decoded copy of it would be $((8000 * 3000 * 3 / 1024)) kB)"
