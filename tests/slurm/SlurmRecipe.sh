#!/usr/bin/env bash
# The README's Slurm recipe on a real Slurm: a single-node cluster (munged,
# slurmctld, slurmd) started for the test in a temporary folder
# (SlurmCluster.sh, beside this file).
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
# ZOLT_SLURM_TIMEOUT (seconds, default 600) bounds the whole test.
# Arguments: the ZOLT source tree, the zolt-match program.
set -euo pipefail
source=$1 zoltMatch=$2
shards=3 seeds=3 task=2 # the array's size, -n, the task that is killed
teams=(weighted simple random)

source "$source/tests/slurm/SlurmCluster.sh"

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
startCluster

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

# Submits the script from a folder of the work folder, the league's teams
# beside it: the array's id in job.
submit() {
    local folder=$1
    shift
    [ -e "$work/$folder/teams.txt" ] || printf '%s\n' "${teams[@]}" >"$work/$folder/teams.txt"
    job=$(cd "$work/$folder" && sbatch --parsable "$@" ../league.sh) || fail "sbatch refused the script"
    job=${job%%;*}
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
