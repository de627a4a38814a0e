#!/bin/bash
# Thumbnails of a whole photo collection on a Slurm cluster: one job array,
# each task makes one shard of the collection with kelvaro-batch. The tasks
# share nothing but the file system; together they write exactly what one
# kelvaro-batch run over the whole collection writes.
#
#   sbatch --array=1-16 slurm-thumbnails.sbatch SOURCE OUT [OPTION...]
#
# SOURCE is the collection's top folder, OUT the folder its tree of
# thumbnails is mirrored into (it must exist and be reachable from every
# node); further OPTIONs go to kelvaro-batch (a size rule, for example
# --fit 320x320; --rate 50 when none is given). Every task must see the same
# collection and run with the same locale, which orders the folders: sbatch
# passes the submitting shell's environment on by default.
#
# A task that is stopped (scancel, a time limit) leaves only whole
# thumbnails; submitting the array again makes what is missing, since
# existing thumbnails are kept. Each task's log is thumbnails-JOB_TASK.out;
# its last line counts what the task wrote, refused and could not make.
#SBATCH --job-name=thumbnails
#SBATCH --array=1-4
#SBATCH --cpus-per-task=4
#SBATCH --output=thumbnails-%A_%a.out
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: sbatch [--array=1-N] $0 SOURCE OUT [OPTION...]" >&2
  exit 2
fi
source=$1
out=$2
shift 2

# KELVARO_BATCH names another build of the program, for tests.
exec "${KELVARO_BATCH:-kelvaro-batch}" \
  --recursive --keep-going --skip-existing \
  --shard "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" \
  --jobs "${SLURM_CPUS_PER_TASK:-1}" \
  "$@" --out "$out" -- "$source"
