#!/usr/bin/env bash
# Runs the thumbnail fuzz target for a bounded time, seeded from the shared
# corpus when it is there. Fails on any crash, leak, timeout or sanitizer report.
#   bash fuzz/run.sh <fuzz_thumbnail binary> [seconds]
set -euo pipefail
bin=$(realpath "$1")
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
seeds_from=${KELVARO_CORPUS_DIR:-$root/../shared/corpus}
artifacts=${KELVARO_FUZZ_ARTIFACTS:-$(dirname "$bin")/artifacts}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/seeds" "$artifacts"
if [ -d "$seeds_from" ]; then
  n=0
  while IFS= read -r -d '' f; do
    n=$((n + 1))
    cp "$f" "$work/seeds/$n-$(basename "$f")"
  done < <(find "$seeds_from" -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) -print0)
  echo "fuzz: $n seeds from $seeds_from"
else
  echo "fuzz: no seed corpus at $seeds_from, starting from nothing"
fi

# Large requests are refused by the allocator (libjpeg then reports its
# out-of-memory error) before libFuzzer's malloc limit would call them a crash;
# JPEGMEM keeps libjpeg's whole-picture buffers below the RSS limit.
export JPEGMEM=1024M
export ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=1536:detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

set +e
"$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=60 \
  -max_len=1048576 -print_final_stats=1 -artifact_prefix="$artifacts/" \
  "$work/seeds" >"$work/log" 2>&1
status=$?
set -e
tail -n 25 "$work/log"
if [ "$status" -ne 0 ] ||
   grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: (UndefinedBehavior|Address|Leak)Sanitizer' "$work/log"; then
  echo "fuzz: FAILED (status $status); reproducers in $artifacts" >&2
  grep -E 'ERROR:|runtime error:|SUMMARY:' "$work/log" | head -n 20 >&2 || true
  exit 1
fi
echo "fuzz: no findings in ${seconds}s"
