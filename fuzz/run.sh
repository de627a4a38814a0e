#!/usr/bin/env bash
# Runs one fuzz target for a bounded time from the seed files (at most 64 KB
# each) found in the given folders, and prints its rate and final coverage.
# Fails on any crash, leak, timeout or sanitizer report.
#   bash fuzz/run.sh <fuzz binary> <seconds> <max input bytes> <seed folder>...
set -euo pipefail
bin=$(realpath "$1")
seconds=$2
max_len=$3
shift 3
name=$(basename "$bin")
artifacts=${KELVARO_FUZZ_ARTIFACTS:-$(dirname "$bin")/artifacts}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/seeds" "$artifacts"
n=0
for from in "$@"; do
  if [ ! -d "$from" ]; then
    echo "fuzz $name: no seeds at $from"
    continue
  fi
  while IFS= read -r -d '' f; do
    n=$((n + 1))
    cp "$f" "$work/seeds/$n-$(basename "$f")"
  done < <(find "$from" -type f -size -65537c -print0)
done
echo "fuzz $name: $n seeds from $*"

# Large requests are refused by the allocator (libjpeg then reports its
# out-of-memory error) before libFuzzer's malloc limit would call them a crash;
# JPEGMEM keeps libjpeg's whole-picture buffers below the RSS limit.
export JPEGMEM=1024M
export ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=1536:detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

set +e
"$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=60 \
  -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$artifacts/" \
  "$work/seeds" >"$work/log" 2>&1
status=$?
set -e
tail -n 25 "$work/log"
if [ "$status" -ne 0 ] ||
   grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: (UndefinedBehavior|Address|Leak)Sanitizer' "$work/log"; then
  echo "fuzz $name: FAILED (status $status); reproducers in $artifacts" >&2
  grep -E 'ERROR:|runtime error:|SUMMARY:' "$work/log" | head -n 20 >&2 || true
  exit 1
fi
# The last status line has the coverage; the final statistics the rate.
last=$(grep -E '^#[0-9]+[[:space:]]' "$work/log" | tail -n 1)
cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
corp=$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' <<<"$last")
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log")
echo "fuzz $name: no findings; ${runs:-?} inputs in ${seconds}s (${rate:-?} a second)," \
  "coverage ${cov:-?} points, ${ft:-?} features, corpus ${corp:-?} inputs"
