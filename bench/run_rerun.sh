#!/usr/bin/env bash
# A re-run of kelvaro-batch over 1,000 small photos whose thumbnails are all
# there from the run before: every thumbnail replaces one of ours, so each
# commit first reads the existing file's header. With a second program given
# (a build from before that check), the two are timed in turns, so that the
# machine's load falls on both alike; medians of 11 runs, in milliseconds.
#   bash bench/run_rerun.sh [build folder] [other kelvaro-batch]
set -euo pipefail
build=${1:-build}
other=${2:-}
dir="${TMPDIR:-/tmp}/kelvaro-bench-rerun"
rm -rf "$dir"
"$build/tests/cli/kelvaro-make-collection" "$dir/photos" 1000 1
mkdir -p "$dir/out" "$dir/home"
export HOME="$dir/home" XDG_DATA_HOME="$dir/home/.local/share"
programs=("$build/cli/kelvaro-batch")
[ -n "$other" ] && programs+=("$other")

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

for jobs in 1 6; do
  "${programs[0]}" --jobs "$jobs" --fit 160x160 --out "$dir/out" "$dir/photos" > /dev/null
  declare -A times=()
  for _ in $(seq 11); do
    for p in "${programs[@]}"; do
      start=$(date +%s%N)
      "$p" --jobs "$jobs" --fit 160x160 --out "$dir/out" "$dir/photos" > /dev/null
      times[$p]+="$(( ($(date +%s%N) - start) / 1000000 )) "
    done
  done
  for p in "${programs[@]}"; do
    echo "--jobs $jobs, $p: median $(tr ' ' '\n' <<< "${times[$p]}" | grep . | median) ms" \
         "(runs: ${times[$p]})"
  done
  unset times
done
if [ -e "$dir/home/.local/share/Trash" ]; then echo "something went to the trash" >&2; exit 1; fi
