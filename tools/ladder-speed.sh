#!/usr/bin/env bash
# Sets the ladder's speed beside the match runner's on the same cores: the
# demo ladder (the kit's three teams and the two starter kits) served for
# SECONDS with CORES game slots, then zolt-match --isolate with CORES jobs
# playing a league of the same five teams on the same three arenas for as
# many games, both ways round,
# once as it plays by default (a worker keeps its teams' processes from game
# to game) and once with --fresh-process (a process and sandbox a game, as
# the ladder plays). Prints games per second of each, the ladder's share of
# each, and the database's bytes per game, replays included.
#
#     tools/ladder-speed.sh [CORES [SECONDS]]      (defaults: 2, 20)
#
# The programs are build/'s (RelWithDebInfo), made when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
cores=${1:-2}
seconds=${2:-20}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target zolt-ladder zolt-match zolt-team-host >/dev/null
scratch=$(mktemp -d)
trap 'kill "$ladder" 2>/dev/null || true; rm -rf "$scratch"' EXIT

build/zolt-ladder serve --db "$scratch/ladder.db" --port 0 --demo --cores "$cores" >"$scratch/out.txt" 2>&1 &
ladder=$!
for _ in $(seq 100); do grep -q 'serving http' "$scratch/out.txt" && break; sleep 0.1; done
url=$(sed -n 's/.*serving \(http:[^ ]*\) .*/\1/p' "$scratch/out.txt")
[ -n "$url" ] || { cat "$scratch/out.txt" >&2; exit 1; }
finished() { curl -s "${url}api/standings" | sed -n 's/.*"gamesFinished":\([0-9]*\).*/\1/p'; }
# The first games wait for the starter kits to qualify: count from then on.
for _ in $(seq 300); do [ "$(finished)" -gt 0 ] && break; sleep 0.1; done
start=$(finished)
begin=$(date +%s%N)
sleep "$seconds"
total=$(finished)
end=$(date +%s%N)
games=$((total - start))
kill "$ladder"
wait "$ladder" || true
ladderRate=$(awk -v g="$games" -v ns=$((end - begin)) 'BEGIN {printf "%.1f", g / (ns / 1e9)}')
dbBytes=$(du -cb "$scratch"/ladder.db* | tail -1 | cut -f1)

league="weighted,simple,random,exec:python3 examples/python-team/bot.py,exec:node examples/node-team/bot.js"
perSeed=60 # the league's ten pairings, each played both ways round on each of the three arenas
seeds=$(((games + perSeed - 1) / perSeed))
[ "$seeds" -ge 1 ] || seeds=1
rate() {
  local begin end
  begin=$(date +%s%N)
  build/zolt-match --isolate -j "$cores" --league "$league" -a big -a mid -a small -n "$seeds" "$@" >/dev/null 2>"$scratch/match.txt" ||
    { cat "$scratch/match.txt" >&2; exit 1; }
  end=$(date +%s%N)
  awk -v g=$((seeds * perSeed)) -v ns=$((end - begin)) 'BEGIN {printf "%.1f", g / (ns / 1e9)}'
}
matchRate=$(rate)
freshRate=$(rate --fresh-process)

printf '%-34s %10s\n' "games per second, $cores cores" ""
printf '%-34s %10s\n' "zolt-ladder (demo)" "$ladderRate"
printf '%-34s %10s  (the ladder: %s)\n' "zolt-match --isolate" "$matchRate" \
  "$(awk -v a="$ladderRate" -v b="$matchRate" 'BEGIN {printf "%.0f %%", 100 * a / b}')"
printf '%-34s %10s  (the ladder: %s)\n' "zolt-match --isolate --fresh-process" "$freshRate" \
  "$(awk -v a="$ladderRate" -v b="$freshRate" 'BEGIN {printf "%.0f %%", 100 * a / b}')"
if [ "$total" -gt 0 ]; then
  printf 'database: %d bytes for %d games, %d bytes a game\n' "$dbBytes" "$total" $((dbBytes / total))
fi
