#!/usr/bin/env bash
# Set-up, then every test: a release build, the install and packaging checks,
# the Slurm job array on a one-node cluster (its own label: it starts daemons),
# a build with AddressSanitizer and UndefinedBehaviorSanitizer, one with
# ThreadSanitizer, and a bounded fuzzing run. Ends with a summary that counts
# the skipped tests of each run and names them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests

jobs=${KELVARO_JOBS:-$(nproc)}  # parallel build and test jobs
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

summary=()

# Runs ctest on a build folder and notes for the summary how many tests ran,
# which were skipped as a whole (CTest's "Skipped") and which test functions
# a Qt test program skipped inside a run that CTest counts as passed.
run_ctest() {
  local name=$1 dir=$2
  shift 2
  local out="$dir/ctest-output.txt"
  ctest --test-dir "$dir" "$@" 2>&1 | tee "$out"
  local total skipped qtskips
  total=$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$out" | tail -1)
  skipped=$(grep -E '^[[:space:]]*[0-9]+ - .*\(Skipped\)$' "$out" | sed -E 's/^[[:space:]]*[0-9]+ - //; s/  # GetParam.*\(Skipped\)$//; s/ \(Skipped\)$//' || true)
  qtskips=$(grep -h '^SKIP   : ' "$dir/Testing/Temporary/LastTest.log" 2>/dev/null | sed 's/^SKIP   : //' || true)
  local line="$name: ${total:-0} tests, $(grep -c . <<<"$skipped" || true) skipped"
  line+=", $(grep -c . <<<"$qtskips" || true) Qt test functions skipped"
  summary+=("$line")
  [ -z "$skipped" ] || while IFS= read -r t; do summary+=("    skipped: $t"); done <<<"$skipped"
  [ -z "$qtskips" ] || while IFS= read -r t; do summary+=("    skipped inside: $t"); done <<<"$qtskips"
}

echo "== release build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARO_BUILD_TESTS=ON -DKELVARO_BUILD_BENCH=ON
cmake --build build -j"$jobs"
run_ctest "release" build -j"$jobs" --timeout 600 -LE 'install|slurm'

echo "== install tree and Debian package (release build)"
run_ctest "install and package" build --timeout 600 -L install

echo "== the Slurm job array on a one-node cluster (release build)"
run_ctest "slurm" build --timeout 600 -L slurm

echo "== AddressSanitizer and UndefinedBehaviorSanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKELVARO_SANITIZE=address,undefined \
  -DKELVARO_BUILD_BENCH=OFF
cmake --build build-asan -j"$jobs"
# Full unwinding: leak stacks reach main, so that the suppressions (library
# functions) are matched against whole stacks, ours included.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0 \
LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp":print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest "asan+ubsan" build-asan -j"$jobs" --timeout 1200 -LE 'install|slurm'

echo "== ThreadSanitizer build (engine, imaging and command line)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DKELVARO_SANITIZE=thread \
  -DKELVARO_BUILD_APP=OFF -DKELVARO_BUILD_BENCH=OFF
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_ctest "tsan" build-tsan -j"$jobs" --timeout 1200 -LE 'install|slurm'

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzzing (bounded)"
  fuzz_start=$SECONDS
  # libjpeg-turbo from Debian's source package of the installed version, with
  # the same instrumentation as the targets, so that the fuzzer sees inside it.
  KELVARO_JOBS=$jobs bash fuzz/build-libjpeg.sh build-fuzz/libjpeg
  libjpeg=$PWD/build-fuzz/libjpeg/prefix
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELVARO_FUZZ=ON -DKELVARO_BUILD_APP=OFF -DKELVARO_BUILD_TESTS=OFF -DKELVARO_BUILD_BENCH=OFF \
    -DJPEG_INCLUDE_DIR="$libjpeg/include" -DJPEG_LIBRARY="$libjpeg/lib/libjpeg.a"
  cmake --build build-fuzz -j"$jobs" --target fuzz_targets
  rm -rf build-fuzz/seeds
  build-fuzz/fuzz/fuzz_seeds build-fuzz/seeds
  # The shared corpus's small files join the made seeds of the JPEG target.
  corpus=${KELVARO_CORPUS_DIR:-$PWD/../shared/corpus}
  bash fuzz/run.sh build-fuzz/fuzz/fuzz_thumbnail "${KELVARO_FUZZ_SECONDS:-60}" 65536 \
    build-fuzz/seeds/jpeg "$corpus"
  bash fuzz/run.sh build-fuzz/fuzz/fuzz_exif "${KELVARO_FUZZ_SMALL_SECONDS:-20}" 4096 build-fuzz/seeds/exif
  bash fuzz/run.sh build-fuzz/fuzz/fuzz_batch "${KELVARO_FUZZ_SMALL_SECONDS:-20}" 4096 build-fuzz/seeds/batch
  summary+=("fuzzing: $((SECONDS - fuzz_start)) s, libjpeg-turbo instrumented")
fi

echo "== summary"
printf '%s\n' "${summary[@]}"
echo "All tests passed."
