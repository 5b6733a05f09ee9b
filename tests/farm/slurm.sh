#!/usr/bin/env bash
# ashgrade under a real scheduler: a single-node Slurm cluster on localhost
# (Debian's slurm-wlm and munge), its configuration, key, state and logs in
# BUILD/farm-slurm, no system service touched. A job array renders a
# 48-frame sequence in chunks, each chunk's frames worked out from
# SLURM_ARRAY_TASK_ID; the running array is cancelled halfway and submitted
# again with --skip-existing; the result must be the bytes of one local run,
# every frame whole, and each task must have used the CPUs it was given.
# Every daemon is stopped by its PID at the end, also when a step fails.
#
#   tests/farm/slurm.sh BUILD_DIR
#
# Where the daemons cannot run here (no root, not Linux x86-64, the packages
# missing) the stage says so and is skipped by name.
set -uo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: slurm.sh BUILD_DIR}" && pwd)
tool=$build/cli/ashgrade

skip() { echo "slurm: SKIPPED: the Slurm stage (farm.Slurm): $*"; exit 0; }
fail() { echo "slurm: FAILED: $*" >&2; exit 1; }
[ "$(uname -s)-$(uname -m)" = Linux-x86_64 ] || skip "runs on Linux x86-64 only"
[ "$(id -u)" -eq 0 ] || skip "slurmctld, slurmd and munged need root here (SlurmUser=root)"
for c in munged munge unmunge slurmctld slurmd sbatch squeue scancel sinfo python3; do
  command -v $c >/dev/null || skip "$c is not installed (scripts/setup.sh installs slurm-wlm and munge)"
done
[ -x "$tool" ] || fail "$tool is not built"

dir=$build/farm-slurm
rm -rf "$dir"
mkdir -p "$dir"/{state,spool,log,in,out,local} && chmod 0700 "$dir" || fail "cannot make $dir"
pids=()
jobs_submitted=()
stop() {
  local rc=$?
  # Jobs first, so that no task outlives its daemons.
  for j in "${jobs_submitted[@]}"; do
    scancel "$j" 2>/dev/null
    for _ in $(seq 100); do [ -z "$(squeue -h -j "$j" 2>/dev/null)" ] && break; sleep 0.1; done
  done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
  [ $rc -eq 0 ] || { echo "slurm: the daemons' logs:"; tail -n 15 "$dir"/log/*.log 2>/dev/null; }
  exit $rc
}
trap stop EXIT
trap 'exit 1' INT TERM

# munge: a fresh key for this run alone, readable by its owner only, in a
# private folder.
mkdir -m 0700 "$dir/munge"
key=$dir/munge/munge.key sock=$dir/munge/socket
(umask 077 && head -c 1024 /dev/urandom >"$key") && chmod 0400 "$key" || fail "cannot make the munge key"
munged -F -f --socket="$sock" --key-file="$key" --pid-file="$dir/munge/munged.pid" \
  --log-file="$dir/log/munged.log" --seed-file="$dir/munge/seed" >"$dir/log/munged.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$sock" ] && break; sleep 0.1; done
munge -n -S "$sock" | unmunge -S "$sock" >/dev/null || fail "munge does not answer on $sock"

# Free ports picked now; the node's CPUs as slurmd counts them.
read -r p1 p2 < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
node=ashgrade-node
cpus=$(slurmd -C | sed -n 's/.* CPUs=\([0-9]*\).*/\1/p' | head -n 1)
[ -n "$cpus" ] || fail "slurmd -C told no CPU count"
conf=$dir/slurm.conf
: >"$dir/plugstack.conf"
cat >"$conf" <<CONF
ClusterName=ashgrade
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$p1
SlurmdPort=$p2
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$sock
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
PlugStackConfig=$dir/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
KillWait=10
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=main Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$conf
slurmctld -D -f "$conf" >"$dir/log/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -N "$node" -f "$conf" >"$dir/log/slurmd.out" 2>&1 &
pids+=($!)
for _ in $(seq 150); do [ "$(sinfo -h -N -o %T 2>/dev/null)" = idle ] && break; sleep 0.2; done
[ "$(sinfo -h -N -o %T 2>/dev/null)" = idle ] || fail "the node did not come up idle: $(sinfo -h -N -o %T 2>&1)"

# 48 frames, 1001-1048, each a different picture, large enough that a
# chunk takes a moment.
python3 "$src/tests/farm/make_frames.py" "$dir/in/plate.%04d.png" 1001 48 1600 1000 || fail "making the frames"

# The job: the README's recipe, 8 chunks of 6 frames, two at a time.
chunk=6 cpt=2
cat >"$dir/grade.sbatch" <<JOB
#!/bin/bash
#SBATCH --job-name=sh010-grade
#SBATCH --array=0-7%2
#SBATCH --cpus-per-task=$cpt
#SBATCH --output=$dir/log/grade-%A_%a.log
first=1001 last=1048 chunk=$chunk
start=\$((first + SLURM_ARRAY_TASK_ID * chunk))
end=\$((start + chunk - 1))
[ \$end -le \$last ] || end=\$last
exec "$tool" render "$dir/in/plate.%04d.png" "$dir/out/graded.%04d.png" --frames \$start-\$end --skip-existing -v
JOB

t0=$(date +%s.%N)
job=$(sbatch --parsable "$dir/grade.sbatch") || fail "sbatch"
jobs_submitted+=("$job")
# Halfway: cancel the running array.
for _ in $(seq 600); do
  n=$(ls "$dir/out" | grep -c '^graded\.[0-9]*\.png$')
  [ "$n" -ge 24 ] && break
  sleep 0.05
done
scancel "$job" || fail "scancel"
for _ in $(seq 300); do [ -z "$(squeue -h -j "$job" 2>/dev/null)" ] && break; sleep 0.1; done
[ -z "$(squeue -h -j "$job" 2>/dev/null)" ] || fail "the cancelled array did not end"
done_at_cancel=$(ls "$dir/out" | grep -c '^graded\.[0-9]*\.png$')
[ "$done_at_cancel" -lt 48 ] || fail "the array finished before it was cancelled; nothing to resume"
first_logs=$(ls "$dir"/log/grade-"$job"_*.log)

job2=$(sbatch --parsable "$dir/grade.sbatch") || fail "sbatch again"
jobs_submitted+=("$job2")
for _ in $(seq 1200); do [ -z "$(squeue -h -j "$job2" 2>/dev/null)" ] && break; sleep 0.1; done
[ -z "$(squeue -h -j "$job2" 2>/dev/null)" ] || fail "the second array did not end"
t1=$(date +%s.%N)

# Every task of the second array ended well and said what it did.
rerendered=0
for log in "$dir"/log/grade-"$job2"_*.log; do
  summary=$(grep -E '^ashgrade: [0-9]+ frames \(' "$log") || fail "$log: no summary: $(cat "$log")"
  r=$(sed -E 's/.*\(([0-9]+) rendered.*/\1/' <<<"$summary")
  rerendered=$((rerendered + r))
  grep -q "^ashgrade: 6 frames (.*, 0 failed)" "$log" || fail "$log: $summary"
done
[ "$(ls "$dir"/log/grade-"$job2"_*.log | wc -l)" -eq 8 ] || fail "the second array ran $(ls "$dir"/log/grade-"$job2"_*.log | wc -l) tasks, not 8"
# The tool used the CPUs each task was given (it says so before its first
# frame, so a cancelled task's log says it too).
for log in $first_logs "$dir"/log/grade-"$job2"_*.log; do
  grep -q "^ashgrade: threads: $cpt (the affinity mask allows $cpt CPUs)$" "$log" ||
    fail "$log: not the $cpt CPUs of the task: $(grep threads: "$log")"
done
[ "$rerendered" -eq $((48 - done_at_cancel)) ] || \
  fail "$rerendered frames rendered after the cancel, but $((48 - done_at_cancel)) were missing"

# The bytes of one local run, every frame whole, nothing else left behind.
"$tool" render "$dir/in/plate.%04d.png" "$dir/local/graded.%04d.png" -q || fail "the local run"
[ "$(ls -A "$dir/out" | wc -l)" -eq 48 ] || fail "the output folder holds $(ls -A "$dir/out" | wc -l) files, not 48"
for f in $(seq 1001 1048); do
  cmp -s "$dir/out/graded.$f.png" "$dir/local/graded.$f.png" || fail "frame $f differs from the local run"
done
printf 'slurm: 8 chunks of %d frames, %d CPUs per task; cancelled with %d of 48 frames done; %d rendered after the cancel; %.1f s from the first sbatch to the last frame; the same bytes as one local run\n' \
  $chunk $cpt "$done_at_cancel" "$rerendered" "$(python3 -c "print($t1 - $t0)")"
