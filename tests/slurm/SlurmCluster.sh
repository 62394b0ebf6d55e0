# shellcheck shell=bash
# A single-node Slurm cluster for a test (sourced, under set -euo pipefail):
# munged, slurmctld and slurmd started in a temporary folder, with their own
# munge key, slurm.conf, state, spool and logs; nothing of the machine's own
# configuration is read or written (the commands find the cluster through
# SLURM_CONF, the daemons find munged through the socket in the folder).
#
# Sourcing it makes the folder ($work), stops everything at the exit (the
# test's pids, last started first, then the test's own stopMore if it has
# one, then the folder removed), and skips where a command of Slurm or
# munge is missing. startCluster brings the cluster up; its node's name is
# then in nodeName. Every job waits in the cluster's prolog while
# $work/gates/on exists, until $work/gates/go-JOBID or $work/gates/all does.
#
# Skips (status 77: cannotRun) where the cluster does not come up; with
# ZOLT_REQUIRE_ENVIRONMENT=1 that is a failure instead. ZOLT_SLURM_TIMEOUT
# (seconds, default 600) bounds the whole test: the cluster's start and every
# wait; a slow machine may raise it (and ctest's --timeout with it).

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
    if declare -F stopMore >/dev/null; then stopMore; fi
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

# Whether anyone listens on the TCP port (hex in /proc/net/tcp*, state 0A = listening).
listening() {
    local hex
    hex=$(printf '%04X' "$1")
    cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | awk -v p=":$hex" '$2 ~ p "$" && $4 == "0A" { f = 1 } END { exit !f }'
}

startCluster() {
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

    # Two ports nobody listens on.
    local port node user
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
}

# Done once squeue answers without a task (an error is no answer).
arrayDone() {
    local tasks
    tasks=$(squeue -h -j "$1" -o %i) && [ -z "$tasks" ]
}

# States of the array's tasks, "TASK STATE" a line, in task order.
taskStates() {
    scontrol -o show job "$1" | sed -n 's/.*ArrayTaskId=\([0-9]*\) .*JobState=\([A-Z]*\) .*/\1 \2/p' | sort -n
}

expectStates() {
    local job=$1 expected=$2 states
    states=$(taskStates "$job")
    [ "$states" = "$expected" ] || fail "the array's tasks ended as
$states
not
$expected"
}
