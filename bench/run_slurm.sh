#!/usr/bin/env bash
# The Slurm job-array example against one local run, on a one-node cluster
# started for the measurement (as the slurm test does; needs root and
# slurm-wlm): wall time from submitting the array of 4 to its end, beside one
# kelvaro-batch run over the same collection.
#   bash bench/run_slurm.sh [build folder] [photos]   (default: build, 1000)
set -euo pipefail
build=${1:-build}
KELVARO_SLURM_PHOTOS=${2:-1000} bash "$(dirname "$0")/../tests/cli/slurm/run_job_array.sh" \
  "$build/cli/kelvaro-batch" "$build/tests/cli/kelvaro-make-collection" \
  "$(dirname "$0")/../data/examples/slurm-thumbnails.sbatch" | tail -n 1
