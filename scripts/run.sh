#!/usr/bin/env bash
# Set-up, build and start the program: only what building and running need
# is installed, and only the programs are built (the tests and benchmarks are
# scripts/test.sh's). Arguments go to the program (kelvaro PATH opens the
# window on a folder or a picture).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${KELVARO_JOBS:-$(nproc)}  # parallel build jobs
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARO_BUILD_TESTS=OFF -DKELVARO_BUILD_BENCH=OFF
cmake --build build -j"$jobs"
if [ ! -x build/app/kelvaro ]; then
  echo "Built everything; the window program is not part of this build yet."
  exit 0
fi
# Without a display the window cannot open; say so instead of Qt's abort.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'TEXT'
Built build/app/kelvaro, but no display is available here (neither DISPLAY nor
WAYLAND_DISPLAY is set), so its window cannot open. Start it from a desktop
session, or over ssh -X; build/cli/kelvaro-batch works without one.
TEXT
  exit 1
fi
exec build/app/kelvaro "$@"
