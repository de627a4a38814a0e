#!/usr/bin/env bash
# The window during a batch over 400 photos of 20 megapixels on every core:
# the longest time the window thread is busy between two events, and the
# run's time, for this build and, run for run in turn, for the program as it
# was when the run blocked the window (commit db5bf12, built here unless an
# older build folder is given).
#   bash bench/run_window.sh [build folder] [older build folder] [rounds]
set -euo pipefail
build=${1:-build}
old=${2:-}
rounds=${3:-5}
dir="${TMPDIR:-/tmp}/kelvaro-bench-window"
if [ ! -e "$dir/photo399.jpg" ]; then "$build/bench/bench_window" --make-photos "$dir" 400 20; fi

if [ -z "$old" ]; then
  # The older program, with this benchmark added to it.
  src="${TMPDIR:-/tmp}/kelvaro-bench-window-db5bf12"
  old="$src/build"
  if [ ! -x "$old/bench/bench_window" ]; then
    rm -rf "$src" && mkdir -p "$src"
    git archive db5bf12 | tar -x -C "$src"
    cp bench/bench_window.cpp bench/CMakeLists.txt "$src/bench/"
    cmake -S "$src" -B "$old" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKELVARO_CORPUS_DIR="$(cd "$build" && grep '^KELVARO_CORPUS_DIR' CMakeCache.txt | cut -d= -f2)" >/dev/null
    cmake --build "$old" -j"${JOBS:-6}" --target bench_window >/dev/null
  fi
fi

export QT_QPA_PLATFORM=offscreen
: > "$dir.results"
for round in $(seq "$rounds"); do
  for which in old new; do
    bench="$build/bench/bench_window"
    [ "$which" = old ] && bench="$old/bench/bench_window"
    line=$("$bench" --run "$dir" 2>/dev/null | grep '^pictures')
    echo "round $round $which: $line"
    echo "$which $line" >> "$dir.results"
  done
done
# Medians of each build: the run's time and the longest busy time.
for which in old new; do
  awk -v w="$which" '$1 == w { print $5, $9 }' "$dir.results" | sort -n -k1 > "$dir.run"
  awk -v w="$which" '$1 == w { print $9 }' "$dir.results" | sort -n > "$dir.busy"
  n=$(wc -l < "$dir.run")
  run=$(sed -n "$(( (n + 1) / 2 ))p" "$dir.run" | cut -d' ' -f1)
  busy=$(sed -n "$(( (n + 1) / 2 ))p" "$dir.busy")
  worst=$(tail -1 "$dir.busy")
  echo "$which: median run $run ms, median longest busy $busy ms (worst $worst ms) over $n runs"
done
