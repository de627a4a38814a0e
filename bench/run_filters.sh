#!/usr/bin/env bash
# The filtered thumbnails' speed and memory:
#   - a folder of the corpus photos of 12 to 20 megapixels (each copied until
#     there are 39), --filter lanczos3 --fit 200x200 on every core the run may
#     use, against vipsthumbnail run one process a file (VIPS_CONCURRENCY=1)
#     on as many processes at once; then both one photo at a time;
#   - the same folder with the default sampling, beside another build's
#     kelvaro-batch when one is given (today's speed);
#   - the peak memory of a 100-megapixel photo at rate 90 with lanczos3
#     under --memory-limit 400M (a whole raster of it is 300 MB), beside
#     the sampled draw.
# Medians of 7 runs of the wall time, in seconds, each pair in turns. Run it under taskset to
# choose the cores: the processes at once are the cores it allows.
#   bash bench/run_filters.sh [build folder] [other kelvaro-batch]
set -euo pipefail
build=${1:-build}
other=${2:-}
batch="$build/cli/kelvaro-batch"
corpus=${KELVARO_CORPUS_DIR:-/work/shared/corpus}
dir="${TMPDIR:-/tmp}/kelvaro-bench-filters"
rm -rf "$dir"
mkdir -p "$dir/photos" "$dir/out" "$dir/vips"
cores=$(nproc)

big=()
for src in "$corpus"/photos/*; do
  read -r W H < <(identify -format '%w %h\n' "$src")
  [ $((W * H)) -ge 12000000 ] && [ $((W * H)) -le 20000000 ] && big+=("$src")
done
[ ${#big[@]} -gt 0 ] || { echo "no photos of 12 to 20 megapixels in $corpus/photos"; exit 1; }
n=0
while [ $n -lt 39 ]; do
  for src in "${big[@]}"; do cp "$src" "$dir/photos/$(printf %02d $n)-$(basename "$src")"; n=$((n + 1)); done
done

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# Two commands timed in turns, each first in every other round, so that the
# machine's load falls on both alike: the label and the command of each, the
# command's words up to a lone "--".
paired() {
  local labelA=$1 labelB
  shift
  local a=() b=()
  while [ "$1" != -- ]; do a+=("$1"); shift; done
  shift
  labelB=$1
  shift
  b=("$@")
  local ta="" tb="" round
  for round in 1 2 3 4 5 6 7; do
    for which in $([ $((round % 2)) -eq 1 ] && echo "a b" || echo "b a"); do
      rm -rf "$dir/out" "$dir/vips" && mkdir -p "$dir/out" "$dir/vips"
      if [ "$which" = a ]; then
        /usr/bin/time -f %e -o "$dir/time" "${a[@]}" > /dev/null
        ta+="$(tail -n 1 "$dir/time") "
      else
        /usr/bin/time -f %e -o "$dir/time" "${b[@]}" > /dev/null
        tb+="$(tail -n 1 "$dir/time") "
      fi
    done
  done
  local ma mb
  ma=$(tr ' ' '\n' <<< "$ta" | grep . | median)
  mb=$(tr ' ' '\n' <<< "$tb" | grep . | median)
  printf '%-40s %7.2f s\n%-40s %7.2f s   (ratio %.2f)\n' "$labelA" "$ma" "$labelB" "$mb" \
    "$(awk -v a="$ma" -v b="$mb" 'BEGIN { print a / b }')"
}
# vipsthumbnail on each file, one process a file, $1 processes at once.
vips_all=(bash -c 'find "$0/photos" -name "*.jpg" -print0 | VIPS_CONCURRENCY=1 xargs -0 -P "$1" -n 1 \
  vipsthumbnail --no-rotate -s 200x200 -o "$0/vips/%s.jpg[Q=90]"' "$dir")

echo "$n photos from ${#big[@]} corpus photos, $cores cores; medians of 7 runs in turns"
paired "kelvaro-batch lanczos3, $cores jobs" "$batch" --filter lanczos3 --fit 200x200 -j "$cores" --out "$dir/out" "$dir/photos" \
  -- "vipsthumbnail, $cores processes" "${vips_all[@]}" "$cores"
paired "kelvaro-batch lanczos3, 1 job" "$batch" --filter lanczos3 --fit 200x200 -j 1 --out "$dir/out" "$dir/photos" \
  -- "vipsthumbnail, 1 process" "${vips_all[@]}" 1
paired "kelvaro-batch box, $cores jobs" "$batch" --filter box --fit 200x200 -j "$cores" --out "$dir/out" "$dir/photos" \
  -- "vipsthumbnail, $cores processes" "${vips_all[@]}" "$cores"
if [ -n "$other" ]; then
  paired "kelvaro-batch sample, $cores jobs" "$batch" --fit 200x200 -j "$cores" --out "$dir/out" "$dir/photos" \
    -- "other sample, $cores jobs" "$other" --fit 200x200 -j "$cores" --out "$dir/out" "$dir/photos"
  paired "kelvaro-batch sample, 1 job" "$batch" --fit 200x200 -j 1 --out "$dir/out" "$dir/photos" \
    -- "other sample, 1 job" "$other" --fit 200x200 -j 1 --out "$dir/out" "$dir/photos"
fi

# 100 megapixels, baseline (a progressive file holds all its coefficients).
read -r W H < <(identify -format '%w %h\n' "${big[0]}")
vips resize "${big[0]}" "$dir/huge.jpg[Q=90]" "$(awk -v w="$W" 'BEGIN { print 10000 / w }')" \
  --vscale "$(awk -v h="$H" 'BEGIN { print 10000 / h }')"
# The budget must hold the thumbnail's raster (243 MB), reserved for its
# encoded bytes as for the sampled draw; the peak shows what is really held.
for filter in lanczos3 sample; do
  rm -rf "$dir/out" && mkdir -p "$dir/out"
  /usr/bin/time -f "%M %e" -o "$dir/time" "$batch" --filter "$filter" --rate 90 --memory-limit 400M \
    --out "$dir/out" "$dir/huge.jpg" > /dev/null
  read -r kb seconds < <(tail -n 1 "$dir/time")
  echo "100 MP, rate 90, $filter, --memory-limit 400M: peak $((kb / 1024)) MB, $seconds s," \
    "$(identify -format '%wx%h' "$dir/out/"*)"
done
