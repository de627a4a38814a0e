#!/usr/bin/env bash
# The benchmark page: kelvaro-batch and the usual tools against a plain djpeg
# decode, on each kind of JPEG, under three rules, one worker each.
#
#   bash bench/run_page.sh [build folder] [runs]     (default: build 5)
#
# Installs the tools it compares with from Debian (GraphicsMagick, libvips,
# Pillow, ImageMagick), makes the files with build/bench/bench_files into
# $TMPDIR/kelvaro-bench-page, and prints two tables: wall time as a ratio to
# `djpeg -dct float -outfile /dev/null FILE` (the median of the runs, taken in
# turn with djpeg so that a drift of the machine's speed hits both), and the
# peak resident memory of one run. Each tool runs in its fastest mode that
# gives the same size: decoding at a reduced scale where the tool can, point
# sampling where it offers it, quality 90, one thread.
set -euo pipefail
if [ "${1:-}" != --one ]; then
  build=$(cd "${1:-build}" && pwd)
  runs=${2:-5}
fi

[ "${1:-}" = --one ] ||
  bash "$(dirname "$0")/../scripts/install-missing.sh" \
    graphicsmagick libvips-tools python3-pil imagemagick libjpeg-turbo-progs time

dir="${TMPDIR:-/tmp}/kelvaro-bench-page"
export OMP_NUM_THREADS=1 VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1

# The thumbnail size of each rule, as kelvaro-batch computes it (the others
# are told the size).
target() {  # rule W H -> "w h"
  awk -v r="$1" -v W="$2" -v H="$3" 'function round(x) { return int(x + 0.5) }
    BEGIN {
      if (r == "rate50") { print round(W * 0.5), round(H * 0.5) }
      else if (r == "rate10") { print round(W * 0.1), round(H * 0.1) }
      else if (W >= H) { print 200, round(H * 200 / W) }
      else { print round(W * 200 / H), 200 }
    }'
}

# kelvaro is kelvaro-batch --jobs 1 as it runs on this machine: a picture
# takes a second thread where that pays (grey, large thumbnails); kelvaro1 is
# the same on one processor (taskset), so on one thread.
tools=(djpeg kelvaro kelvaro1 gm vips im pil)
one_cpu=$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')
# Runs one tool once on the file: rule, src, w, h.
run_tool() {
  local tool=$1 rule=$2 src=$3 w=$4 h=$5 out="$dir/out/$1.jpg"
  case $tool in
    djpeg) djpeg -dct float -outfile /dev/null "$src" ;;
    kelvaro | kelvaro1)
      case $rule in
        rate50) set -- --rate 50 ;;
        rate10) set -- --rate 10 ;;
        fit200) set -- --fit 200x200 ;;
      esac
      if [ "$tool" = kelvaro1 ]; then set -- taskset -c "$one_cpu" "$build/cli/kelvaro-batch" "$@"
      else set -- "$build/cli/kelvaro-batch" "$@"; fi
      "$@" --jobs 1 --out "$dir/out" "$src" >/dev/null ;;
    gm) gm convert -limit threads 1 -size "${w}x${h}" "$src" -sample "${w}x${h}!" -quality 90 "$out" ;;
    vips) vipsthumbnail "$src" --size "${w}x${h}!" -o "$out[Q=90]" ;;
    im) /usr/bin/convert -limit thread 1 -define "jpeg:size=${w}x${h}" "$src" \
          -sample "${w}x${h}!" -quality 90 "$out" ;;
    pil) /usr/bin/python3 -c '
import sys
from PIL import Image
src, out, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
im = Image.open(src)
im.draft("RGB", (w, h))
im.convert("RGB").resize((w, h), Image.NEAREST).save(out, quality=90)
' "$src" "$out" "$w" "$h" ;;
  esac
}

# run_page.sh --one BUILD TOOL RULE SRC W H: one run, for the peak memory.
if [ "${1:-}" = --one ]; then
  build=$2
  run_tool "$3" "$4" "$5" "$6" "$7"
  exit
fi

"$build/bench/bench_files" "$dir/in" >/dev/null
mkdir -p "$dir/out"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ratios="$dir/ratios.md"
peaks="$dir/peaks.md"
header="| file | rule | $(printf '%s | ' "${tools[@]:1}")"
echo "${header}djpeg ms |" >"$ratios"
echo "|---|---|$(printf -- '---|%.0s' "${tools[@]}")" >>"$ratios"
echo "${header}djpeg |" >"$peaks"
echo "|---|---|$(printf -- '---|%.0s' "${tools[@]}")" >>"$peaks"

while IFS=$'\t' read -r name W H; do
  [[ $name == ${KELVARO_BENCH_FILES:-*} ]] || continue
  src="$dir/in/$name"
  for rule in rate50 fit200 rate10; do
    read -r w h < <(target "$rule" "$W" "$H")
    declare -A times=()
    for ((i = 0; i < runs; ++i)); do
      for tool in "${tools[@]}"; do
        start=$(date +%s%N)
        run_tool "$tool" "$rule" "$src" "$w" "$h"
        times[$tool]+="$(( ($(date +%s%N) - start) / 1000 )) "
      done
    done
    base=$(echo "${times[djpeg]}" | tr ' ' '\n' | grep . | median)
    row="| $name | $rule |"
    peak="| $name | $rule |"
    for tool in "${tools[@]:1}"; do
      t=$(echo "${times[$tool]}" | tr ' ' '\n' | grep . | median)
      row+=" $(awk -v a="$t" -v b="$base" 'BEGIN { printf "%.2f", a / b }') |"
    done
    for tool in "${tools[@]:1}" djpeg; do
      kb=$(/usr/bin/time -f '%M' bash "$0" --one "$build" "$tool" "$rule" "$src" "$w" "$h" \
             2>&1 >/dev/null | tail -1)
      peak+=" $(( kb / 1024 )) |"
    done
    echo "$row $(( base / 1000 )) |" >>"$ratios"
    echo "$peak" >>"$peaks"
    unset times
  done
done <"$dir/in/sizes.tsv"

echo "Wall time / djpeg -dct float -outfile /dev/null FILE (median of $runs, one worker):"
cat "$ratios"
echo
echo "Peak resident memory, MiB (one run):"
cat "$peaks"
echo
echo "Machine: $(nproc --all) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo); $(. /etc/os-release && echo "$PRETTY_NAME")"
