#!/usr/bin/env bash
# The ladder's workers as a Slurm job array, as docs/Ladder.md shows them
# (tools/slurm-workers.sh, the same text), on a single-node cluster started
# for the test (SlurmCluster.sh, beside this file) and a PostgreSQL server of
# the test's own (initdb and pg_ctl in the test's folder, as an unprivileged
# user where the test runs as root, on loopback, with a password that only a
# password file of the test's holds).
#
# A ladder serves the demo with --cores 0 on that database; the script,
# submitted as an array of two tasks with a worker's token each, plays its
# games: both tasks' workers play, each with a cache folder of its own, and
# no game is played by the server. Cancelled, both tasks stop and leave no
# cache behind; every game is counted once, and the standings are what a
# recount of the games and ratings tables gives. Before that, the script run
# by hand refuses a token that others than its owner may read, and a missing
# one.
#
# Skips (status 77) where Slurm, munge or PostgreSQL is missing or the
# cluster does not come up; with ZOLT_REQUIRE_ENVIRONMENT=1 that is a failure
# instead. ZOLT_SLURM_TIMEOUT (seconds, default 600) bounds the whole test.
# Arguments: the ZOLT source tree, the zolt-ladder program.
set -euo pipefail
source=$1 zoltLadder=$2
tasks=2 played=3 # the array's size, the games each task's worker plays at least

source "$source/tests/slurm/SlurmCluster.sh"

# --- PostgreSQL's programs: initdb and pg_ctl on PATH, else Debian's newest.
pgBin=
if command -v initdb >/dev/null && command -v pg_ctl >/dev/null; then
    pgBin=$(dirname "$(command -v initdb)")
else
    for folder in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
        if [ -x "$folder/initdb" ] && [ -x "$folder/pg_ctl" ]; then pgBin=$folder && break; fi
    done
fi
[ -n "$pgBin" ] || cannotRun "PostgreSQL is not installed (no initdb and pg_ctl on PATH or in /usr/lib/postgresql)"
command -v psql >/dev/null || cannotRun "no psql here (Debian's postgresql-client)"
# The server refuses to run as root: its programs run as postgres, else nobody.
pgUser=$(id -un)
if [ "$(id -u)" = 0 ]; then
    command -v runuser >/dev/null || cannotRun "no runuser here, to start PostgreSQL as another user than root"
    pgUser=postgres
    id -u "$pgUser" >/dev/null 2>&1 || pgUser=nobody
fi
asServer() {
    if [ "$pgUser" = "$(id -un)" ]; then "$@"; else runuser -u "$pgUser" -- "$@"; fi
}

# --- The script, as docs/Ladder.md shows it: the indented lines after its name.
script=$(<"$source/tools/slurm-workers.sh")
shown=$(awk '/tools\/slurm-workers\.sh/ { found = 1 }
             found && /^    / { inside = 1; print substr($0, 5); next }
             inside { exit }' "$source/docs/Ladder.md")
[ "$shown" = "$script" ] ||
    fail "docs/Ladder.md does not show tools/slurm-workers.sh as it is; it shows:
$shown"

# Only the sizes and places change; each must be found once, so a changed script is noticed.
replaceOnce() {
    local count
    count=$(grep -oF -- "$1" <<<"$script" | wc -l)
    [ "$count" = 1 ] || fail "'$1' is in tools/slurm-workers.sh $count times, not once"
    script=${script/"$1"/"$2"}
}

# --- The cluster, and the node's cores for both tasks at once.
startCluster
cpus=$(sinfo -h -n "$nodeName" -o %c)
[ "$cpus" -ge "$tasks" ] || cannotRun "the node has $cpus CPUs, fewer than the array's $tasks tasks"

# --- PostgreSQL on a free port; the password in the test's password file alone.
pgPort=$((20000 + RANDOM % 30000))
while listening "$pgPort"; do pgPort=$((20000 + RANDOM % 30000)); done
mkdir -m 700 "$work/pg"
password=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
(umask 077 && printf '%s' "$password" >"$work/pg/password")
touch "$work/log/postgres.log"
chown "$pgUser" "$work/pg" "$work/pg/password" "$work/log/postgres.log"
stopMore() {
    [ -e "$work/pg/data/postmaster.pid" ] || return 0
    (cd "$work/pg" && asServer "$pgBin/pg_ctl" -D "$work/pg/data" -m fast -w stop >/dev/null 2>&1)
}
(cd "$work/pg" && asServer "$pgBin/initdb" -D "$work/pg/data" -U zolt --pwfile="$work/pg/password" \
    -A scram-sha-256 -E UTF8 --locale=C --no-sync >>"$work/log/postgres.log" 2>&1) ||
    cannotRun "initdb failed"
(cd "$work/pg" && asServer "$pgBin/pg_ctl" -D "$work/pg/data" -l "$work/log/postgres.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $pgPort -c unix_socket_directories=$work/pg -c fsync=off \
        -c full_page_writes=off -c synchronous_commit=off" start >/dev/null 2>&1) ||
    cannotRun "the PostgreSQL server did not start on port $pgPort"
(umask 077 && printf '127.0.0.1:%s:*:zolt:%s\n' "$pgPort" "$password" >"$work/pgpass")
export PGPASSFILE=$work/pgpass
database=postgresql://zolt@127.0.0.1:$pgPort/ladder
psql "postgresql://zolt@127.0.0.1:$pgPort/postgres" -qAt -v ON_ERROR_STOP=1 -c "CREATE DATABASE ladder" >/dev/null ||
    fail "the ladder's database could not be made"
sql() { psql "$database" -qAt -v ON_ERROR_STOP=1 -c "$1"; }

replaceOnce "--array=1-50" "--array=1-$tasks"
replaceOnce "--cpus-per-task=8" "--cpus-per-task=1"
replaceOnce "postgresql://ladder@db.example/ladder" "$database"
replaceOnce "\$HOME/ladder/tokens" "$work/tokens"

# The tasks find zolt-ladder on the PATH they are submitted with, and make their caches in TMPDIR.
ln -s "$zoltLadder" "$work/bin/zolt-ladder"
export PATH=$work/bin:$PATH
mkdir -m 755 "$work/tmp" "$work/run"
export TMPDIR=$work/tmp
printf '%s\n' "$script" >"$work/workers.sh"

# --- A worker a task, each with its token, which the organiser alone reads.
mkdir -m 700 "$work/tokens"
for ((k = 1; k <= tasks + 1; k++)); do
    (umask 077 && zolt-ladder worker "slurm-$k" --db "$database" >"$work/tokens/slurm-$k.token" 2>>"$work/log/tokens") ||
        fail "the token of slurm-$k could not be made: $(cat "$work/log/tokens")"
done

# The script run by hand refuses a token open to others, and none at all, before it plays anything.
chmod 640 "$work/tokens/slurm-$((tasks + 1)).token"
for k in $((tasks + 1)) $((tasks + 2)); do
    set +e
    said=$(SLURM_ARRAY_TASK_ID=$k SLURM_CPUS_PER_TASK=1 bash "$work/workers.sh" 2>&1)
    status=$?
    set -e
    if [ "$status" != 2 ] || ! grep -qF "slurm-$k.token: missing, or open to others than its owner" <<<"$said"; then
        fail "the script for task $k ended with status $status, not 2 refusing its token: $said"
    fi
done
[ -z "$(ls -A "$work/tmp")" ] || fail "a refused task left $(ls "$work/tmp")"

# --- The ladder: the demo's teams, no games of its own.
zolt-ladder serve --db "$database" --files "$work/files" --demo --cores 0 --arenas small --port 0 \
    --queue-ahead 6 >"$work/log/ladder.out" 2>"$work/log/ladder.err" &
ladder=$!
pids+=("$ladder")
servingOrGone() { grep -q "serving http://" "$work/log/ladder.out" || ! kill -0 "$ladder"; }
waitFor servingOrGone || fail "the ladder does not serve in time (ZOLT_SLURM_TIMEOUT)"
if ! grep -q "serving http://" "$work/log/ladder.out"; then
    grep -q "isolated play cannot be set up" "$work/log/ladder.err" &&
        cannotRun "no sandbox here: $(cat "$work/log/ladder.err")"
    fail "the ladder did not serve: $(cat "$work/log/ladder.err")"
fi
! grep -rqF "$password" "$work/log/ladder.out" "$work/log/ladder.err" || fail "the ladder showed the password"

# --- The array: each task's worker plays, from a cache of its own.
job=$(cd "$work/run" && sbatch --parsable ../workers.sh) || fail "sbatch refused the script"
job=${job%%;*}
everyTaskPlayed() {
    [ "$(sql "SELECT count(*) FROM (SELECT worker FROM games WHERE state = 'done' GROUP BY worker
                                    HAVING count(*) >= $played) w")" -ge "$tasks" ]
}
waitFor everyTaskPlayed ||
    fail "the array's workers have not each played $played games in time: $(sql "SELECT worker, state, count(*)
        FROM games GROUP BY worker, state ORDER BY worker, state")"
workers=$(sql "SELECT string_agg(DISTINCT worker, ' ' ORDER BY worker) FROM games WHERE state = 'done'")
[ "$workers" = "slurm-1 slurm-2" ] || fail "the games were played by $workers, not by slurm-1 and slurm-2 alone"
expectStates "$job" "$(for ((k = 1; k <= tasks; k++)); do echo "$k RUNNING"; done)"
caches=$(find "$work/tmp" -mindepth 1 -maxdepth 1 -name 'zolt-ladder-cache.*' | wc -l)
[ "$caches" = "$tasks" ] || fail "the tasks have $caches cache folders, not one each: $(ls "$work/tmp")"
for ((k = 1; k <= tasks; k++)); do
    grep -q "working as slurm-$k for postgresql://zolt@127.0.0.1:$pgPort/ladder" "$work/run/slurm-${job}_$k.out" ||
        fail "task $k does not say it works as slurm-$k: $(cat "$work/run/slurm-${job}_$k.out")"
done
echo "the array's $tasks tasks played $(sql "SELECT count(*) FROM games WHERE state = 'done'") games: $workers"

# --- Cancelled: each task's worker stops, its cache gone with it.
scancel "$job"
waitFor arrayDone "$job" || fail "the array $job has not ended in time (ZOLT_SLURM_TIMEOUT)"
expectStates "$job" "$(for ((k = 1; k <= tasks; k++)); do echo "$k CANCELLED"; done)"
for ((k = 1; k <= tasks; k++)); do
    grep -q "stopping; games under way are played again once their leases end" "$work/run/slurm-${job}_$k.out" ||
        fail "task $k's worker did not stop when cancelled: $(cat "$work/run/slurm-${job}_$k.out")"
done
[ -z "$(ls -A "$work/tmp")" ] || fail "the cancelled tasks left $(ls "$work/tmp")"
kill -TERM "$ladder"
status=0
wait "$ladder" || status=$?
[ "$status" = 0 ] || fail "the ladder stopped with status $status: $(cat "$work/log/ladder.err")"

# --- Every game counted once: each done game has its winner and replay, and
# every version's counts and rating, and every team's wins over another, are
# what the games and ratings tables give.
unsettled=$(sql "SELECT g.id FROM games g LEFT JOIN game_records r ON r.game_id = g.id
                 WHERE g.state = 'done' AND (g.winner IS NULL OR r.replay IS NULL) ORDER BY g.id")
[ -z "$unsettled" ] || fail "done games without a winner or a replay: $unsettled"
miscounted=$(sql "WITH sides AS (
                      SELECT white_version AS version, CASE WHEN winner = 0 THEN 1 ELSE 0 END AS won
                      FROM games WHERE state = 'done'
                      UNION ALL
                      SELECT black_version, CASE WHEN winner = 1 THEN 1 ELSE 0 END FROM games WHERE state = 'done'),
                  counts AS (SELECT version, count(*) AS games, sum(won) AS wins FROM sides GROUP BY version)
                  SELECT v.id FROM versions v LEFT JOIN counts c ON c.version = v.id
                  LEFT JOIN ratings r ON r.id = (SELECT max(q.id) FROM ratings q WHERE q.version_id = v.id)
                  WHERE v.games <> coalesce(c.games, 0) OR v.wins <> coalesce(c.wins, 0)
                     OR (coalesce(c.games, 0) > 0 AND (r.mu IS DISTINCT FROM v.mu OR r.sigma IS DISTINCT FROM v.sigma))
                  ORDER BY v.id")
[ -z "$miscounted" ] || fail "versions whose counts or rating are not their games': $miscounted"
recount="SELECT w.team_id, l.team_id, count(*) FROM games g
         JOIN versions w ON w.id = CASE WHEN g.winner = 0 THEN g.white_version ELSE g.black_version END
         JOIN versions l ON l.id = CASE WHEN g.winner = 0 THEN g.black_version ELSE g.white_version END
         WHERE g.state = 'done' GROUP BY w.team_id, l.team_id"
kept="SELECT winner_team, loser_team, wins FROM team_wins"
differing=$(sql "($kept EXCEPT $recount) UNION ALL ($recount EXCEPT $kept)")
[ -z "$differing" ] || fail "teams' wins over another that are not their games': $differing"
[ "$(sql "SELECT sum(games) FROM versions")" = "$(sql "SELECT 2 * count(*) FROM games WHERE state = 'done'")" ] ||
    fail "the versions' games are not twice the games done"
echo "cancelled: both tasks stopped, their caches gone; every game counted once"
