#!/usr/bin/env bash
# The Slurm recipe of examples/batch on a real cluster of one node, started here: munged with a
# fresh key, then slurmctld and slurmd with a minimal configuration in a temporary folder (process
# tracking from /proc, no task plugin, no cgroups, no accounting), on free ports of the loopback.
# The array is submitted with sbatch --array, each task renders its frame, and every file the
# tasks wrote must have the same bytes as the same frames rendered one after another. The daemons
# are stopped whatever happens. Root only: exits with 77 (skipped) when not root or when a
# program of Debian's slurm-wlm and munge is missing.
# Usage: slurm_array.sh LUVEX EXAMPLES_DIR
set -euo pipefail
luvex=$(realpath "$1")
batch=$(realpath "$2")/batch
frames=8

skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "the cluster's daemons need root"
for program in munged mungekey slurmctld slurmd sbatch squeue scontrol sinfo; do
  command -v "$program" >/dev/null ||
    skip "$program is missing (Debian's slurm-wlm and munge; tools/run-tests installs them)"
done

work=$(mktemp -d)
chmod 755 "$work"
munge_pid=
slurm_pids=()
# Waits up to 5 s for a process to end by itself, then ends it.
end() {
  local n
  for n in $(seq 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  kill "$1" 2>/dev/null || true
}
stop() {
  local status=$? pid log
  if ((${#slurm_pids[@]})); then
    timeout 10 scancel --quiet --jobname=luvex-batch 2>/dev/null || true
    timeout 10 scontrol shutdown >/dev/null 2>&1 || true
    for pid in "${slurm_pids[@]}"; do end "$pid"; wait "$pid" 2>/dev/null || true; done
  fi
  if [ -n "$munge_pid" ]; then
    kill "$munge_pid" 2>/dev/null || true
    wait "$munge_pid" 2>/dev/null || true
  fi
  if [ "$status" -ne 0 ]; then
    for log in "$work"/run/*.log "$work"/run/*.out "$work"/slurm/out/*.log; do
      [ -f "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }
    done
  fi
  rm -rf "$work"
  exit "$status"
}
trap stop EXIT
trap "exit 129" HUP
trap "exit 130" INT
trap "exit 143" TERM
fail() { echo "FAIL: $*"; exit 1; }

run=$work/run
mkdir -p "$run/state" "$run/spool"
mungekey --create --keyfile="$run/munge.key"
chmod 400 "$run/munge.key"
munged --foreground --force --socket="$run/munge.socket" --key-file="$run/munge.key" \
  --pid-file="$run/munged.pid" --seed-file="$run/munged.seed" --log-file="$run/munged.log" \
  >"$run/munged.out" 2>&1 &
munge_pid=$!
for n in $(seq 50); do [ -S "$run/munge.socket" ] && break; sleep 0.1; done

# Two ports the kernel has just given out, for the controller and the node.
read -r ctld_port node_port < <(/usr/bin/python3 -c '
import socket
a, b = socket.socket(), socket.socket()
a.bind(("127.0.0.1", 0)); b.bind(("127.0.0.1", 0))
print(a.getsockname()[1], b.getsockname()[1])')
# The node offers a CPU a task, however many this machine has: the configuration is taken as it
# stands (config_overrides), so the whole array starts in one pass of the scheduler.
cat >"$run/slurm.conf" <<EOF
ClusterName=luvex-test
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$run/munge.socket
CredType=cred/munge
StateSaveLocation=$run/state
SlurmdSpoolDir=$run/spool
SlurmctldPidFile=$run/slurmctld.pid
SlurmdPidFile=$run/slurmd.pid
SlurmctldLogFile=$run/slurmctld.log
SlurmdLogFile=$run/slurmd.log
SlurmdParameters=config_overrides
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
NodeName=luvex-node NodeAddr=127.0.0.1 CPUs=$frames State=UNKNOWN
PartitionName=batch Nodes=luvex-node Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$run/slurm.conf
slurmctld -D -i >"$run/slurmctld.out" 2>&1 &
slurm_pids+=($!)
slurmd -D -N luvex-node >"$run/slurmd.out" 2>&1 &
slurm_pids+=($!)
for n in $(seq 150); do
  [ "$(sinfo -h -n luvex-node -o %t 2>/dev/null)" = idle ] && break
  sleep 0.2
done
[ "$(sinfo -h -n luvex-node -o %t)" = idle ] || fail "the node did not come up"

# The frames one after another, then as the array.
mkdir -p "$work/serial/out" "$work/slurm/out"
cp "$batch/frame.lx" "$work/serial/"
cp "$batch/frame.lx" "$batch/render.sbatch" "$work/slurm/"
for ((i = 0; i < frames; i++)); do
  (cd "$work/serial" && FRAME=$i LUVEX_THREADS=1 "$luvex" run frame.lx >/dev/null)
done
job=$(cd "$work/slurm" && LUVEX=$luvex sbatch --parsable --array=0-$((frames - 1)) render.sbatch)
for n in $(seq 300); do
  [ -z "$(squeue -h -j "$job" -o %i 2>/dev/null)" ] && break
  sleep 0.2
done
[ -z "$(squeue -h -j "$job" -o %i)" ] || fail "the array did not finish within a minute"

# Every task ended well, and wrote what the run one after another wrote, byte for byte.
states=$(scontrol -o show job "$job" | awk '{
  for (i = 1; i <= NF; i++) if ($i ~ /^(JobState|ExitCode)=/) printf "%s ", $i
  print "" }' | sort | uniq -c | sed 's/^ *//; s/ *$//')
[ "$states" = "$frames JobState=COMPLETED ExitCode=0:0" ] || fail "the tasks ended as: $states"
(cd "$work/serial/out" && ls) >"$work/serial.list"
(cd "$work/slurm/out" && ls | grep -v '^task_') >"$work/slurm.list"
diff "$work/serial.list" "$work/slurm.list" || fail "the array wrote other files"
[ "$(wc -l <"$work/serial.list")" -eq $((2 * frames)) ] || fail "not every frame was written"
while read -r name; do
  cmp "$work/serial/out/$name" "$work/slurm/out/$name" || fail "$name differs"
done <"$work/serial.list"
for ((i = 0; i < frames; i++)); do
  grep -qx "wrote out/frame_$i.ppm and out/tone_$i.wav" "$work/slurm/out/task_$i.log" ||
    fail "task $i logged: $(cat "$work/slurm/out/task_$i.log")"
done
echo "slurm array: $frames tasks, $((2 * frames)) files, the same bytes as one after another"
