#!/usr/bin/env bash
# Sets the ladder's speed with workers beside the match runner's on the same
# cores: for 1, 2 and 4 workers (a setting) of C cores each, a fresh demo
# ladder (the kit's three teams and the two starter kits) served with
# --cores 0 so that the workers play every rated game, its games counted in
# the database over the same SECONDS for each; then zolt-match --isolate with
# as many jobs as the workers' cores, playing a league of the same five teams
# on the same three arenas for as many games. Prints games per second of
# each, the ladder's share, and the database's bytes per game.
#
# The database is PostgreSQL (a throwaway server made with initdb in a
# temporary folder, as an unprivileged user when run as root, on 127.0.0.1
# with a random password, durable as a real one is), or an SQLite file with
# --sqlite. The programs are build/'s (RelWithDebInfo), made when missing.
#
#     tools/ladder-workers-speed.sh [--sqlite] [--seconds N] [--worker-cores C]
#         [--workers LIST] [--warm-up N] [--queue-ahead N] [--queued-per-version N]
#         [--port P]
#
# Each worker is held to cores of its own with taskset, as if it were a
# machine of its own (a slot keeps its teams on the slot's planned core, the
# same for every worker: unheld, the workers of one machine would share
# those), from core 0 up. zolt-match plays twice: held to the same cores,
# and free on the whole machine with as many jobs (where it has twice the
# cores it plans them: each job's teams on a core of their own, the engine
# on the others). The server and PostgreSQL run on the cores left.
#
# Defaults: 30 seconds a point after 10 of warm-up, 1 core a worker, workers
# "1 2 4", port 55460. With --cores 0 the server tops the queue up a few
# times a second, keeping a second's games queued as it measures them; here
# by default at least 50 games queued a worker core, and as many a version,
# so that the first seconds are not held back while it measures.
set -euo pipefail
cd "$(dirname "$0")/.."

backend=postgres
seconds=30
workerCores=1
workerCounts="1 2 4"
warmUp=10
queueAhead=
queuedPerVersion=
port=55460
while [ $# -gt 0 ]; do
  case "$1" in
  --sqlite) backend=sqlite ;;
  --seconds) seconds=$2; shift ;;
  --worker-cores) workerCores=$2; shift ;;
  --workers) workerCounts=$2; shift ;;
  --warm-up) warmUp=$2; shift ;;
  --queue-ahead) queueAhead=$2; shift ;;
  --queued-per-version) queuedPerVersion=$2; shift ;;
  --port) port=$2; shift ;;
  -h | --help) sed -n '2,32s/^# \{0,1\}//p' "$0"; exit 0 ;;
  *) echo "ladder-workers-speed.sh: $1: unknown (--help)" >&2; exit 2 ;;
  esac
  shift
done
for number in "$seconds" "$workerCores" "$warmUp" "$port" ${queueAhead:+"$queueAhead"} \
  ${queuedPerVersion:+"$queuedPerVersion"} $workerCounts; do
  [[ "$number" =~ ^[0-9]+$ ]] || { echo "ladder-workers-speed.sh: $number: not a number" >&2; exit 2; }
done
most=0
for workers in $workerCounts; do [ "$workers" -gt "$most" ] && most=$workers; done
[ $(($(nproc) - 2)) -ge $((most * workerCores)) ] ||
  { echo "ladder-workers-speed.sh: too few cores here for the workers, the server and PostgreSQL" >&2; exit 2; }

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target zolt-ladder zolt-match zolt-team-host >/dev/null

scratch=$(mktemp -d)
chmod 755 "$scratch" # the PostgreSQL server's user and the teams' user reach their folders in it
pids=()
pgBin=
pgUser=()
stopAll() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
cleanUp() {
  stopAll
  if [ -n "$pgBin" ] && [ -d "$scratch/pg/data" ]; then
    "${pgUser[@]}" "$pgBin/pg_ctl" -D "$scratch/pg/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
}
trap cleanUp EXIT

# ---- the database ----
if [ "$backend" = postgres ]; then
  for folder in "" /usr/lib/postgresql/*/bin; do
    if [ -z "$folder" ]; then
      command -v initdb >/dev/null && command -v pg_ctl >/dev/null && pgBin=$(dirname "$(command -v initdb)")
    elif [ -z "$pgBin" ] && [ -x "$folder/initdb" ]; then
      pgBin=$folder
    fi
  done
  [ -n "$pgBin" ] || { echo "ladder-workers-speed.sh: no initdb and pg_ctl (tools/setup.sh installs them)" >&2; exit 1; }
  if [ "$(id -u)" = 0 ]; then
    serverUser=postgres
    id "$serverUser" >/dev/null 2>&1 || serverUser=nobody
    pgUser=(setpriv --reuid="$serverUser" --regid="$(id -g "$serverUser")" --clear-groups --)
  fi
  mkdir -m 700 "$scratch/pg"
  [ "$(id -u)" = 0 ] && chown "$serverUser:" "$scratch/pg"
  # A password a run, given to libpq by the environment: on no command line.
  PGPASSWORD=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  export PGPASSWORD
  (umask 077 && printf '%s\n' "$PGPASSWORD" >"$scratch/pg/password")
  [ "$(id -u)" = 0 ] && chown "$serverUser:" "$scratch/pg/password"
  "${pgUser[@]}" "$pgBin/initdb" -D "$scratch/pg/data" -U zolt --pwfile="$scratch/pg/password" \
    -A scram-sha-256 -E UTF8 --locale=C >"$scratch/initdb.txt" 2>&1 ||
    { cat "$scratch/initdb.txt" >&2; exit 1; }
  "${pgUser[@]}" "$pgBin/pg_ctl" -D "$scratch/pg/data" -l "$scratch/pg/log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=$scratch/pg" start >/dev/null ||
    { cat "$scratch/pg/log" >&2; exit 1; }
fi
base="postgresql://zolt@127.0.0.1:$port"
sql() { # a number from the point's database
  if [ "$backend" = postgres ]; then
    psql -X -q -t -A -d "$base/$database" -c "$1"
  else
    sqlite3 "$database" "$1"
  fi
}
doneGames() { sql "SELECT count(*) FROM games WHERE state = 'done'"; }
databaseBytes() {
  if [ "$backend" = postgres ]; then
    sql "SELECT pg_database_size(current_database())"
  else
    du -cb "$database" "$database-wal" 2>/dev/null | tail -1 | cut -f1
  fi
}

league="weighted,simple,random,exec:python3 examples/python-team/bot.py,exec:node examples/node-team/bot.js"
perSeed=60 # the league's ten pairings, each played both ways round on each of the three arenas
matchRate() { # CORES GAMES [held]
  local cores=$1 games=$2 begin end seeds hold=()
  [ "${3:-}" = held ] && hold=(taskset -c "0-$((cores - 1))")
  seeds=$(((games + perSeed - 1) / perSeed))
  [ "$seeds" -ge 1 ] || seeds=1
  begin=$(date +%s%N)
  "${hold[@]}" build/zolt-match --isolate -j "$cores" --league "$league" -a big -a mid -a small -n "$seeds" \
    >/dev/null 2>"$scratch/match.txt" || { cat "$scratch/match.txt" >&2; exit 1; }
  end=$(date +%s%N)
  awk -v g=$((seeds * perSeed)) -v ns=$((end - begin)) 'BEGIN {printf "%.1f", g / (ns / 1e9)}'
}

# ---- each point: a fresh ladder, its workers, then the runner ----
rows=()
for workers in $workerCounts; do
  cores=$((workers * workerCores))
  ahead=${queueAhead:-$((50 * cores))}
  point=$scratch/point-$workers
  mkdir -p "$point"
  if [ "$backend" = postgres ]; then
    database=ladder_$workers
    psql -X -q -d "$base/postgres" -c "CREATE DATABASE $database" >/dev/null
    uri=$base/$database
    files=(--files "$point/files")
  else
    database=$point/ladder.db
    uri=$database
    files=()
  fi
  build/zolt-ladder serve --db "$uri" "${files[@]}" --port 0 --demo --cores 0 \
    --queue-ahead "$ahead" --queued-per-version "${queuedPerVersion:-$ahead}" \
    >"$point/serve.txt" 2>&1 &
  pids+=($!)
  for _ in $(seq 300); do grep -q 'serving http' "$point/serve.txt" && break; sleep 0.1; done
  grep -q 'serving http' "$point/serve.txt" || { cat "$point/serve.txt" >&2; exit 1; }
  for w in $(seq "$workers"); do
    build/zolt-ladder worker "w$w" --db "$uri" >"$point/w$w.token" 2>"$point/w$w.txt" ||
      { cat "$point/w$w.txt" >&2; exit 1; }
    first=$(((w - 1) * workerCores))
    taskset -c "$first-$((first + workerCores - 1))" build/zolt-ladder work --db "$uri" \
      --token-file "$point/w$w.token" --cores "$workerCores" --cache "$point/cache-$w" >>"$point/w$w.txt" 2>&1 &
    pids+=($!)
  done
  # The first games wait for the starter kits to qualify on the server: count from a warm-up after.
  for _ in $(seq 600); do [ "$(doneGames)" -gt 0 ] && break; sleep 0.1; done
  [ "$(doneGames)" -gt 0 ] || { cat "$point/serve.txt" "$point"/w*.txt >&2; exit 1; }
  sleep "$warmUp"
  load=$(cut -d' ' -f1 /proc/loadavg)
  start=$(doneGames)
  startBytes=$(databaseBytes)
  begin=$(date +%s%N)
  sleep "$seconds"
  total=$(doneGames)
  end=$(date +%s%N)
  games=$((total - start))
  # What the games of the same seconds added: the empty ladder's own bytes left out.
  perGame=$((($(databaseBytes) - startBytes) / (games > 0 ? games : 1)))
  ladderRate=$(awk -v g="$games" -v ns=$((end - begin)) 'BEGIN {printf "%.1f", g / (ns / 1e9)}')
  stopAll
  [ "$backend" = postgres ] && psql -X -q -d "$base/postgres" -c "DROP DATABASE $database" >/dev/null
  heldRate=$(matchRate "$cores" "$games" held)
  freeRate=$(matchRate "$cores" "$games")
  share=$(awk -v a="$ladderRate" -v b="$heldRate" 'BEGIN {printf "%.0f %%", 100 * a / b}')
  freeShare=$(awk -v a="$ladderRate" -v b="$freeRate" 'BEGIN {printf "%.0f %%", 100 * a / b}')
  rows+=("$(printf '%-7s %5s %10s %10s %6s %10s %6s %10s %6s' "$workers" "$cores" "$ladderRate" "$heldRate" "$share" \
    "$freeRate" "$freeShare" "$perGame" "$load")")
done

printf 'this machine: %s cores (load: the load average as each point began); %s seconds a point after %s of warm-up, on %s\n' \
  "$(nproc)" "$seconds" "$warmUp" "$backend"
printf 'serve --cores 0 --queue-ahead %s --queued-per-version %s; workers of %s cores\n' \
  "${queueAhead:-50 a core}" "${queuedPerVersion:-as many}" "$workerCores"
printf '%-7s %5s %10s %17s %17s %10s\n' "" "" zolt-ladder "zolt-match, held" "zolt-match, free" database
printf '%-7s %5s %10s %10s %6s %10s %6s %10s %6s\n' workers cores "games/s" "games/s" share "games/s" share "bytes/game" load
printf '%s\n' "${rows[@]}"
