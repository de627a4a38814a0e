#!/usr/bin/env bash
# A re-run of kelvaro-batch over 1,000 small photos whose thumbnails are all
# there from the run before: every thumbnail replaces one of ours, so each
# commit first judges the file at the name. With a second program given (an
# older build), the two are timed in turns, each first in every other round
# (the first of a pair was seen to run slower), so that the machine's load
# falls on both alike; medians of 21 runs of the wall time and of the
# processor time (user and system), in milliseconds. Each program writes into
# a folder of its own: builds that tell their thumbnails in different ways
# would take each other's for another program's files.
#   bash bench/run_rerun.sh [build folder] [other kelvaro-batch]
set -euo pipefail
build=${1:-build}
other=${2:-}
dir="${TMPDIR:-/tmp}/kelvaro-bench-rerun"
rm -rf "$dir"
"$build/tests/cli/kelvaro-make-collection" "$dir/photos" 1000 1
mkdir -p "$dir/home"
export HOME="$dir/home" XDG_DATA_HOME="$dir/home/.local/share"
programs=("$build/cli/kelvaro-batch")
[ -n "$other" ] && programs+=("$other")

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

declare -A out=()
for i in "${!programs[@]}"; do out[${programs[$i]}]="$dir/out$i"; mkdir -p "$dir/out$i"; done

for jobs in 1 6; do
  for p in "${programs[@]}"; do "$p" --jobs "$jobs" --fit 160x160 --out "${out[$p]}" "$dir/photos" > /dev/null; done
  declare -A wall=() cpu=()
  for round in $(seq 21); do
    order=("${programs[@]}")
    if [ $((round % 2)) -eq 0 ]; then order=(); for p in "${programs[@]}"; do order=("$p" "${order[@]}"); done; fi
    for p in "${order[@]}"; do
      /usr/bin/time -f "%e %U %S" -o "$dir/time" \
        "$p" --jobs "$jobs" --fit 160x160 --out "${out[$p]}" "$dir/photos" > /dev/null
      read -r e u s < "$dir/time"
      wall[$p]+="$(awk -v e="$e" 'BEGIN { print int(e * 1000) }') "
      cpu[$p]+="$(awk -v u="$u" -v s="$s" 'BEGIN { print int((u + s) * 1000) }') "
    done
  done
  for p in "${programs[@]}"; do
    echo "--jobs $jobs, $p: wall $(tr ' ' '\n' <<< "${wall[$p]}" | grep . | median) ms," \
         "processor $(tr ' ' '\n' <<< "${cpu[$p]}" | grep . | median) ms"
  done
  unset wall cpu
done
if [ -e "$dir/home/.local/share/Trash" ]; then echo "something went to the trash" >&2; exit 1; fi
