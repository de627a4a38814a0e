#!/usr/bin/env bash
# The filtered draw's resampler, ours against libswscale's, and the DCT
# scale's margin, on the corpus photos of 12 to 20 megapixels at the size
# --fit 200x200 gives: the PSNR of each against the references from the full
# decode (ImageMagick's -scale for box, -filter Lanczos -resize for Lanczos 3),
# beside what vipsthumbnail and Pillow's draft plus BOX reach on the same
# files (vipsthumbnail not turning by EXIF orientation, as the others do
# not); the draw's time (median of 5, milliseconds) and peak memory (kB).
#   bash bench/run_resample.sh [build folder]
set -euo pipefail
build=${1:-build}
corpus=${KELVARO_CORPUS_DIR:-/work/shared/corpus}
dir="${TMPDIR:-/tmp}/kelvaro-bench-resample"
rm -rf "$dir"
mkdir -p "$dir"
tool="$build/bench/bench_resample"

psnr() { compare -metric PSNR "$1" "$2" null: 2>&1 | awk '{ print $1 }' || true; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

printf '%-40s %-28s %8s %8s %8s\n' photo method psnr ms peak_kB
for src in "$corpus"/photos/*; do
  read -r W H < <(identify -format '%w %h\n' "$src")
  [ $((W * H)) -ge 12000000 ] && [ $((W * H)) -le 20000000 ] || continue
  # --fit 200x200: the longer side 200, the other by the ratio, rounded.
  if [ "$W" -ge "$H" ]; then w=200; h=$(( (H * 200 + W / 2) / W )); else h=200; w=$(( (W * 200 + H / 2) / H )); fi
  name=$(basename "$src")
  djpeg -dct float -outfile "$dir/full.ppm" "$src"
  convert "$dir/full.ppm" -scale "${w}x${h}!" "$dir/ref-box.ppm"
  convert "$dir/full.ppm" -filter Lanczos -resize "${w}x${h}!" "$dir/ref-lanczos3.ppm"
  rm "$dir/full.ppm"
  for filter in box lanczos3; do
    ref="$dir/ref-$filter.ppm"
    for impl in own swscale; do
      for margin in 1 2 8; do
        [ "$impl" = swscale ] && [ "$margin" != 2 ] && continue
        times=""
        for _ in 1 2 3 4 5; do
          /usr/bin/time -f %M -o "$dir/mem" "$tool" "$impl" "$filter" "$margin" "$src" "$w" "$h" "$dir/out.ppm" 2> "$dir/ms"
          times+="$(cat "$dir/ms") "
        done
        printf '%-40s %-28s %8s %8s %8s\n' "$name" "$impl $filter margin $margin" "$(psnr "$dir/out.ppm" "$ref")" \
          "$(tr ' ' '\n' <<< "$times" | grep . | median)" "$(cat "$dir/mem")"
      done
    done
  done
  VIPS_CONCURRENCY=1 vipsthumbnail --no-rotate "$src" -s "${w}x${h}!" -o "$dir/vips.png"
  printf '%-40s %-28s %8s\n' "$name" "vipsthumbnail vs lanczos3" "$(psnr "$dir/vips.png" "$dir/ref-lanczos3.ppm")"
  /usr/bin/python3 - "$src" "$w" "$h" "$dir/pil.png" <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1])
size = (int(sys.argv[2]), int(sys.argv[3]))
im.draft("RGB", size)
im.convert("RGB").resize(size, Image.BOX).save(sys.argv[4])
PY
  printf '%-40s %-28s %8s\n' "$name" "Pillow draft+BOX vs box" "$(psnr "$dir/pil.png" "$dir/ref-box.ppm")"
  printf '%-40s %-28s %8s\n' "$name" "Pillow draft+BOX vs lanczos3" "$(psnr "$dir/pil.png" "$dir/ref-lanczos3.ppm")"
done
