#!/usr/bin/env bash
# Set-up, then every test: a release build, a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, and a bounded fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

echo "== release build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --timeout 600

echo "== AddressSanitizer and UndefinedBehaviorSanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKELVARO_SANITIZE=address,undefined \
  -DKELVARO_BUILD_BENCH=OFF
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp":print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$jobs" --timeout 1200

echo "== ThreadSanitizer build (engine, imaging and command line)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DKELVARO_SANITIZE=thread \
  -DKELVARO_BUILD_APP=OFF -DKELVARO_BUILD_BENCH=OFF
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan -j"$jobs" --timeout 1200

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzzing (bounded)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELVARO_FUZZ=ON -DKELVARO_BUILD_APP=OFF -DKELVARO_BUILD_TESTS=OFF -DKELVARO_BUILD_BENCH=OFF
  cmake --build build-fuzz -j"$jobs" --target fuzz_thumbnail
  bash fuzz/run.sh build-fuzz/fuzz/fuzz_thumbnail "${KELVARO_FUZZ_SECONDS:-60}"
fi
echo "All tests passed."
