#!/usr/bin/env bash
# Peak resident memory of kelvaro-batch against its --memory-limit, case by
# case (each a separate run under /usr/bin/time):
#   - 16 progressive 36-megapixel photos (bench_memory --make-photos) at rate
#     50 under 300M on 1, 8 and all jobs;
#   - the same at rate 99 on 8 jobs under 500M with a slow destination (each
#     thumbnail waits 200 ms before it is put in place; the test build's
#     kelvaro-batch-faulty);
#   - a sparse source of 6 GB under 1G: zeros, and a small picture then a hole;
#   - --files-from /dev/zero, with and without -0;
#   - a list of 1 million lines (100000 files, each named 10 times);
#   - a progressive file of 500 empty scans declaring 30000 x 30000.
#   bash bench/run_bounded_memory.sh [build folder] [kelvaro-batch]
# The second argument runs another build's program on the same cases (the
# slow destination always uses this build's test program).
set -euo pipefail
build=${1:-build}
batch=${2:-$build/cli/kelvaro-batch}
faulty="$build/tests/cli/kelvaro-batch-faulty"
dir="${TMPDIR:-/tmp}/kelvaro-bench-memory"
work="${TMPDIR:-/tmp}/kelvaro-bench-bounded"
"$build/bench/bench_memory" --make-photos "$dir" > /dev/null
mkdir -p "$work"

peak() {  # label, then the command; prints the peak RSS, the time and the status
  local label=$1 status
  shift
  rm -rf "$work/out" && mkdir -p "$work/out"
  set +e
  /usr/bin/time -f "%M %e" -o "$work/time" "$@" > /dev/null 2> "$work/err"
  status=$?
  set -e
  read -r kb seconds < <(tail -n 1 "$work/time")
  printf '%-44s %6d MB %7.2f s  status %d  %s\n' "$label" $((kb / 1024)) "$seconds" "$status" \
    "$(head -c 90 "$work/err" | head -n 1)"
}

cores=$(nproc)
for jobs in 1 8 "$cores"; do
  peak "16 photos, rate 50, 300M, $jobs jobs" "$batch" --rate 50 -j "$jobs" --memory-limit 300M \
    --out "$work/out" -- "$dir"
done
KELVARO_TEST_WRITE_DELAY_MS=200 peak "16 photos, rate 99, 500M, 8 jobs, slow dest" \
  "$faulty" --rate 99 -j 8 --memory-limit 500M --out "$work/out" -- "$dir"

# Sparse sources.
: > "$work/zeros.jpg" && truncate -s 6G "$work/zeros.jpg"
cp "$dir/photo0.jpg" "$work/picture.jpg" && truncate -s 6G "$work/picture.jpg"
peak "sparse 6 GB of zeros, 1G" "$batch" --memory-limit 1G --out "$work/out" "$work/zeros.jpg"
peak "sparse 6 GB after a photo, 1G" "$batch" --memory-limit 1G --out "$work/out" "$work/picture.jpg"

# Endless and long lists.
peak "--files-from /dev/zero" "$batch" --files-from /dev/zero
peak "-0 --files-from /dev/zero" "$batch" -0 --files-from /dev/zero
if [ ! -f "$work/list" ]; then
  mkdir -p "$work/files"
  python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
for i in range(100000):
    open(f"{work}/files/p{i:06d}.jpg", "w").write("x")
with open(f"{work}/list", "w") as out:
    for _ in range(10):
        for i in range(100000):
            out.write(f"{work}/files/p{i:06d}.jpg\n")
PY
fi
# Stops at the first file (not a JPEG): the plan is what is measured.
peak "1 million lines (plan)" "$batch" --files-from "$work/list"

# Many empty scans of a huge picture.
python3 - "$dir/photo0.jpg" "$work/scans.jpg" <<'PY'
import sys, subprocess
# A small progressive file, its last scan repeated to 500 scans, declaring 30000 x 30000.
small = subprocess.run(["sh", "-c", f"djpeg -scale 1/8 {sys.argv[1]} | cjpeg -progressive"],
                       capture_output=True, check=True).stdout
def seg(f, at): return (f[at + 2] << 8) | f[at + 3]
def data_end(f, at):
    while at + 1 < len(f) and not (f[at] == 0xFF and f[at + 1] != 0 and not 0xD0 <= f[at + 1] <= 0xD7):
        at += 1
    return at
f = bytearray(small)
at, scans, last = 2, 0, None
while f[at + 1] != 0xD9:
    if f[at + 1] == 0xDA:
        start = at
        at = data_end(f, at + 2 + seg(f, at))
        scans += 1
        last = (start, at)
    else:
        if 0xC0 <= f[at + 1] <= 0xC2:
            f[at + 5:at + 9] = bytes([30000 >> 8, 30000 & 255, 30000 >> 8, 30000 & 255])
        at += 2 + seg(f, at)
out = f[:last[1]] + bytes(f[last[0]:last[1]]) * (500 - scans) + f[last[1]:]
open(sys.argv[2], "wb").write(out)
PY
peak "500 empty scans of 30000x30000 ($(( $(stat -c %s "$work/scans.jpg") / 1024 )) KB)" \
  "$batch" --out "$work/out" "$work/scans.jpg"
rm -rf "$work/out"
