#!/usr/bin/env bash
# The README's Slurm recipe on a real Slurm: a single-node cluster (munged,
# slurmctld, slurmd) started for the test in a temporary folder, with its own
# munge key, slurm.conf, state, spool and logs; nothing of the machine's own
# configuration is read or written (the commands find the cluster through
# SLURM_CONF, the daemons find munged through the socket in the folder).
#
# 1. The job-array script that the README shows (tools/slurm-league.sh, the
#    same text) is submitted with smaller sizes, the shards are merged, and
#    the merged report and page equal those of the same league played on
#    one machine, byte for byte.
# 2. Again, with one task killed: the merge refuses, naming that task's
#    games as missing; the task run again alone completes the merge.
#
# The killed task is stopped by the cluster's prolog until the test has
# cancelled it, so it is killed while running whatever the machine's speed.
#
# Skips (status 77) where Slurm or munge is missing or the cluster does not
# come up; with ZOLT_REQUIRE_ENVIRONMENT=1 that is a failure instead.
# ZOLT_SLURM_TIMEOUT (seconds, default 600) bounds the whole test: the
# cluster's start and every wait; a slow machine may raise it (and ctest's
# --timeout with it).
# Arguments: the ZOLT source tree, the zolt-match program.
set -euo pipefail
source=$1 zoltMatch=$2
shards=3 seeds=3 task=2 # the array's size, -n, the task that is killed
teams=(weighted simple random)

deadline=$((SECONDS + ${ZOLT_SLURM_TIMEOUT:-600}))

work=$(mktemp -d "${TMPDIR:-/tmp}/zolt-slurm.XXXXXX")
# munged wants every folder above its socket open to all.
chmod 755 "$work"
pids=()

printLogs() {
    local log
    for log in "$work"/log/* "$work"/*/slurm-*.out; do
        [ -s "$log" ] || continue
        echo "--- the last lines of $log:"
        tail -n 15 "$log"
    done
}

cleanUp() {
    local status=$? pid i
    trap - EXIT INT TERM HUP
    # Nothing may stop the cleaning: not an error, not a reader gone.
    set +e
    trap '' PIPE
    if [ "$status" != 0 ] && [ "$status" != 77 ]; then printLogs; fi
    if [ -n "${SLURM_CONF:-}" ] && [ ${#pids[@]} -ge 2 ]; then
        # No task may outlive the cluster: cancel them, let every prolog go.
        touch "$work/gates/all"
        scancel --quiet --user="$(id -un)" 2>/dev/null || true
        for ((i = 0; i < 100; i++)); do
            [ -z "$(squeue -h -o %i 2>/dev/null)" ] && break
            sleep 0.1
        done
    fi
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid=${pids[i]}
        kill -TERM "$pid" 2>/dev/null || continue
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
    exit "$status"
}
trap cleanUp EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

cannotRun() {
    if [ "${ZOLT_REQUIRE_ENVIRONMENT:-0}" = 1 ]; then
        echo "FAILED: $1 (required: ZOLT_REQUIRE_ENVIRONMENT=1)"
        printLogs
        exit 1
    fi
    echo "SKIPPED: $1"
    printLogs
    exit 77
}

fail() {
    echo "FAILED: $1"
    exit 1
}

# Waits until the command succeeds; false once the test's deadline has passed.
waitFor() {
    until "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

for command in munged mungekey munge unmunge slurmctld slurmd sbatch squeue scontrol scancel sinfo; do
    command -v "$command" >/dev/null || cannotRun "no $command here (Debian's slurm-wlm and munge: tools/setup.sh)"
done

# --- The script, as the README shows it.
script=$(<"$source/tools/slurm-league.sh")
shown=$(awk '/tools\/slurm-league\.sh/ { found = 1 }
             found && /^```/ { if (inside) exit; inside = 1; next }
             inside { print }' "$source/README.md")
[ "$shown" = "$script" ] ||
    fail "the README does not show tools/slurm-league.sh as it is; the README shows:
$shown"

# Only the sizes change; each must be found once, so a changed script is noticed.
replaceOnce() {
    local count
    count=$(grep -oF -- "$1" <<<"$script" | wc -l)
    [ "$count" = 1 ] || fail "'$1' is in tools/slurm-league.sh $count times, not once"
    script=${script/"$1"/"$2"}
}
replaceOnce "--array=1-32" "--array=1-$shards"
replaceOnce "--cpus-per-task=4" "--cpus-per-task=1"
replaceOnce "-n 10000" "-n $seeds"
replaceOnce "/32\"" "/$shards\""

# --- The cluster.
mkdir -m 700 "$work/key"
mkdir -m 755 "$work/socket"
mkdir "$work/log" "$work/state" "$work/spool" "$work/gates" "$work/bin"
mungekey --create --keyfile="$work/key/munge.key" >/dev/null 2>&1 || cannotRun "mungekey could not make a key"
munged --foreground --key-file="$work/key/munge.key" --socket="$work/socket/munge" \
    --pid-file="$work/key/munged.pid" --seed-file="$work/key/munged.seed" --log-file="$work/log/munged.log" \
    >>"$work/log/munged.log" 2>&1 &
pids+=($!)
mungeWorks() { munge -n -S "$work/socket/munge" | unmunge -S "$work/socket/munge"; }
waitFor mungeWorks || cannotRun "munged does not answer"

# Two ports nobody listens on (hex in /proc/net/tcp*, state 0A = listening).
listening() {
    local hex
    hex=$(printf '%04X' "$1")
    cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | awk -v p=":$hex" '$2 ~ p "$" && $4 == "0A" { f = 1 } END { exit !f }'
}
port=$((20000 + RANDOM % 30000))
while listening "$port" || listening $((port + 1)); do port=$((20000 + RANDOM % 30000)); done

# The node as slurmd finds it (CPUs, sockets, cores, memory), reached on loopback.
node=$(slurmd -C 2>/dev/null | head -n 1)
nodeName=$(sed -n 's/^NodeName=\([^ ]*\) .*/\1/p' <<<"$node")
[ -n "$nodeName" ] || cannotRun "slurmd -C does not describe this node: $node"
user=$(id -un)
# The prolog holds every job while the gates are on, until the test opens its gate.
cat >"$work/prolog" <<EOF
#!/bin/sh
[ -e '$work/gates/on' ] || exit 0
touch '$work/gates/waiting-'"\$SLURM_JOB_ID"
until [ -e '$work/gates/go-'"\$SLURM_JOB_ID" ] || [ -e '$work/gates/all' ]; do sleep 0.1; done
EOF
chmod 755 "$work/prolog"
# In a container: processes tracked through /proc, no cgroups, no task binding.
cat >"$work/slurm.conf" <<EOF
ClusterName=zolt
SlurmctldHost=$nodeName(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/socket/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
MailProg=/bin/true
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
Prolog=$work/prolog
$node NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=zolt Nodes=$nodeName Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$work/slurm.conf
slurmctld -D -f "$SLURM_CONF" >>"$work/log/slurmctld.out" 2>&1 &
pids+=($!)
controllerUp() { scontrol ping | grep -q "is UP"; }
waitFor controllerUp || cannotRun "slurmctld does not come up"
slurmd -D -f "$SLURM_CONF" >>"$work/log/slurmd.out" 2>&1 &
pids+=($!)
nodeIdle() { [ "$(sinfo -h -n "$nodeName" -o %T)" = idle ]; }
waitFor nodeIdle || cannotRun "slurmd does not come up (node $nodeName: $(sinfo -h -n "$nodeName" -o %T 2>&1))"

# The tasks find zolt-match on the PATH they are submitted with.
ln -s "$zoltMatch" "$work/bin/zolt-match"
export PATH=$work/bin:$PATH
printf '%s\n' "$script" >"$work/league.sh"

# The same league on one machine.
mkdir "$work/whole"
printf '%s\n' "${teams[@]}" >"$work/whole/teams.txt"
(cd "$work/whole" && zolt-match --league-file teams.txt --arena big --arena mid -n "$seeds" \
    --html whole.html >whole.txt) || fail "the league on one machine: status $?"
games=$(grep -oE '^[0-9]+ games in a league' "$work/whole/whole.txt" | cut -d ' ' -f 1)
[ -n "$games" ] || fail "the one-machine report does not say how many games: $(head -n 3 "$work/whole/whole.txt")"

# Done once squeue answers without a task (an error is no answer).
arrayDone() {
    local tasks
    tasks=$(squeue -h -j "$1" -o %i) && [ -z "$tasks" ]
}

# States of the array's tasks, "TASK STATE" a line, in task order.
taskStates() {
    scontrol -o show job "$1" | sed -n 's/.*ArrayTaskId=\([0-9]*\) .*JobState=\([A-Z]*\) .*/\1 \2/p' | sort -n
}

# Submits the script from a folder of the work folder, the league's teams
# beside it: the array's id in job.
submit() {
    local folder=$1
    shift
    [ -e "$work/$folder/teams.txt" ] || printf '%s\n' "${teams[@]}" >"$work/$folder/teams.txt"
    job=$(cd "$work/$folder" && sbatch --parsable "$@" ../league.sh) || fail "sbatch refused the script"
    job=${job%%;*}
}

expectStates() {
    local job=$1 expected=$2 states
    states=$(taskStates "$job")
    [ "$states" = "$expected" ] || fail "the array's tasks ended as
$states
not
$expected"
}

# Merges the folder's shards; their report and page must be the whole run's.
expectMergeEqualsWhole() {
    local folder=$work/$1
    (cd "$folder" && zolt-match --merge shard-*.csv --html merged.html >merged.txt) ||
        fail "the merge in $1 ended with status $?"
    cmp "$work/whole/whole.txt" "$folder/merged.txt" ||
        fail "the merged report differs from the one-machine run's:
$(diff "$work/whole/whole.txt" "$folder/merged.txt" | head -n 20)"
    cmp "$work/whole/whole.html" "$folder/merged.html" || fail "the merged page differs from the one-machine run's"
}

allCompleted() {
    local k
    for ((k = 1; k <= $1; k++)); do echo "$k COMPLETED"; done
}

# --- 1. The whole array.
mkdir "$work/run"
submit run
waitFor arrayDone "$job" || fail "the array $job has not ended in time (ZOLT_SLURM_TIMEOUT)"
expectStates "$job" "$(allCompleted "$shards")"
expectMergeEqualsWhole run
echo "the array of $shards tasks, merged: the one-machine report of $games games, byte for byte"
shardGames=$(($(wc -l <"$work/run/shard-$task.csv") - 1))

# --- 2. Task $task killed while running: its prolog holds it until cancelled.
mkdir "$work/cut"
touch "$work/gates/on"
submit cut
holdOrKill() {
    local waiting id taskId
    for waiting in "$work"/gates/waiting-*; do
        [ -e "$waiting" ] || continue
        id=${waiting##*waiting-}
        [ -e "$work/gates/go-$id" ] && continue
        taskId=$(scontrol -o show job "$id" | sed -n 's/.*ArrayTaskId=\([0-9]*\) .*/\1/p')
        if [ "$taskId" = "$task" ]; then scancel "${job}_$task"; fi
        touch "$work/gates/go-$id"
    done
    arrayDone "$job"
}
waitFor holdOrKill || fail "the array $job has not ended in time (ZOLT_SLURM_TIMEOUT)"
expectStates "$job" "$(allCompleted "$shards" | sed "s/^$task COMPLETED/$task CANCELLED/")"
[ ! -e "$work/cut/shard-$task.csv" ] || fail "the cancelled task wrote shard-$task.csv"
set +e
message=$(cd "$work/cut" && zolt-match --merge shard-*.csv 2>&1 >/dev/null)
status=$?
set -e
[ "$status" = 2 ] || fail "the merge without task $task ended with status $status, not 2: $message"
# The task's games are every $shards-th from game $task: one progression.
grep -qF "$shardGames of the batch's $games games are in none of the files (a shard missing or cut short?): games $task..$((task + (shardGames - 1) * shards)) every $shards" <<<"$message" ||
    fail "the merge does not name task $task's $shardGames games as missing: $message"
echo "task $task killed: the merge says: $message"

# The task run again alone completes the merge.
rm "$work/gates/on"
submit cut --array="$task"
waitFor arrayDone "$job" || fail "task $task run again has not ended in time (ZOLT_SLURM_TIMEOUT)"
expectStates "$job" "$task COMPLETED"
expectMergeEqualsWhole cut
echo "task $task run again alone: the merge equals the one-machine run"
