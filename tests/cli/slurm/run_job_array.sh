#!/usr/bin/env bash
# Starts a one-node Slurm cluster on this machine (munged, slurmctld and slurmd
# on localhost, a generated slurm.conf, no cgroups), submits the job-array
# example as an array of 4 over a fixture collection in nested folders, and
# checks that the thumbnails and log lines are byte for byte those of one
# local run. Every daemon it started is stopped on every way out.
#   run_job_array.sh KELVARO_BATCH MAKE_COLLECTION SBATCH_SCRIPT
# Exit status 77 (a skip) when Slurm or munge is missing or the user is not root.
set -euo pipefail

# The jobs run in the cluster's own folder: absolute paths only.
batch=$(realpath "$1")
make_collection=$(realpath "$2")
script=$(realpath "$3")
photos=${KELVARO_SLURM_PHOTOS:-300}

for tool in munged slurmctld slurmd sbatch sinfo squeue scancel; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup.sh installs slurm-wlm and munge)"
    exit 77
  fi
done
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the one-node cluster needs root (slurmd starts the job steps)"
  exit 77
fi

# Short and private: munge's socket path must fit in a socket address.
dir=$(mktemp -d /tmp/kslurm.XXXXXX)
chmod 700 "$dir"
pids=()
job=
cleanup() {
  local status=$?
  if [ -n "$job" ]; then scancel "$job" 2>/dev/null || true; fi
  # Daemons in reverse order of starting, each by its own process id.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    for log in "$dir"/*.log "$dir"/*.stderr "$dir"/task-*.out; do
      [ -f "$log" ] && { echo "== $log"; tail -n 30 "$log"; }
    done
  fi
  rm -rf "$dir"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 5))); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.2
  done
  echo "gave up waiting for: $*" >&2
  return 1
}

# munge, with its own key and socket.
dd if=/dev/urandom of="$dir/munge.key" bs=1024 count=1 status=none
chmod 400 "$dir/munge.key"
munged --foreground --force --socket="$dir/munge.sock" --key-file="$dir/munge.key" \
  --pid-file="$dir/munged.pid" --log-file="$dir/munged.log" --seed-file="$dir/munge.seed" \
  > "$dir/munged.stderr" 2>&1 &
pids+=($!)
wait_for 20 test -S "$dir/munge.sock"

port=$((20000 + RANDOM % 20000))
cpus=$(nproc)
per_task=$(( cpus >= 8 ? cpus / 4 : 1 ))
mkdir -p "$dir/state" "$dir/spool"
cat > "$dir/slurm.conf" <<CONF
ClusterName=kelvarotest
SlurmctldHost=localhost
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge.sock
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
MpiDefault=none
ReturnToService=2
NodeName=knode NodeHostname=localhost NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=1000 State=UNKNOWN
PartitionName=test Nodes=knode Default=YES MaxTime=30 State=UP
CONF
export SLURM_CONF=$dir/slurm.conf

slurmctld -D -i -f "$SLURM_CONF" > "$dir/slurmctld.stderr" 2>&1 &
pids+=($!)
slurmd -D -N knode -f "$SLURM_CONF" > "$dir/slurmd.stderr" 2>&1 &
pids+=($!)
wait_for 60 bash -c '[ "$(sinfo -h -n knode -o %T 2>/dev/null)" = idle ]'

# The collection, and one local run as the reference.
"$make_collection" "$dir/photos" "$photos" 25
mkdir "$dir/local" "$dir/cluster"
start=$(date +%s%N)
"$batch" --recursive --fit 160x160 --out "$dir/local" "$dir/photos" > "$dir/local.log"
local_ms=$(( ($(date +%s%N) - start) / 1000000 ))

start=$(date +%s%N)
job=$(KELVARO_BATCH=$batch sbatch --parsable --array=1-4 --cpus-per-task="$per_task" \
  --chdir="$dir" --output="$dir/task-%a.out" "$script" "$dir/photos" "$dir/cluster" --fit 160x160)
# Bounded: a job that never finishes fails the test instead of hanging it.
wait_for 300 bash -c "[ -z \"\$(squeue -h -j $job 2>/dev/null)\" ] && [ \$(ls $dir/task-*.out 2>/dev/null | wc -l) -eq 4 ]"
cluster_ms=$(( ($(date +%s%N) - start) / 1000000 ))
job=

# Every task ended well and summarised its shard.
for k in 1 2 3 4; do
  summary=$(tail -n 1 "$dir/task-$k.out")
  case "$summary" in
    *" written, 0 refused, 0 failed, 0 skipped") ;;
    *) echo "task $k did not end well: $summary" >&2; grep -v "缩略图" "$dir/task-$k.out" >&2; exit 1 ;;
  esac
done
# The log lines: each in exactly one task, together those of the local run.
cat "$dir"/task-*.out | grep -v ' written, ' | sed "s|$dir/cluster|OUT|" | sort > "$dir/cluster.lines"
sed "s|$dir/local|OUT|" "$dir/local.log" | sort > "$dir/local.lines"
[ "$(wc -l < "$dir/local.lines")" -eq "$photos" ] || { echo "local run made $(wc -l < "$dir/local.lines") lines" >&2; exit 1; }
diff -u "$dir/local.lines" "$dir/cluster.lines"
# The thumbnails, byte for byte.
diff -r "$dir/local" "$dir/cluster"
echo "slurm job array of 4: ${cluster_ms} ms; local run: ${local_ms} ms; $photos photos"
