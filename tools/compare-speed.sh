#!/usr/bin/env bash
# Sets the speed of revision REV beside the work tree's, arena by arena, for
# the built-in pairing and the random team against itself: instructions per
# game counted by callgrind, and games per second timed side by side (the two
# programs take turns, RUNS times each; the median counts), with successive
# gameNbrs as zolt_bench's headline figures.
#
#     tools/compare-speed.sh [REV [GAMES [RUNS]]]      (defaults: main, 1000, 5)
#
# REV is taken with git archive into a scratch folder and built there; the
# work tree's library is built afresh in another (RelWithDebInfo). Callgrind plays
# GAMES / 5 games per line.
set -euo pipefail
cd "$(dirname "$0")/.."
rev=${1:-main}
games=${2:-1000}
runs=${3:-5}
command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install valgrind)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/old"
git archive "$rev" | tar -x -C "$scratch/old"

source tools/build-player.sh

build_player "$scratch/old" "$scratch/old/build" tools/SpeedGames.cpp "$scratch/old-games" -DZOLT_TESTS=OFF -DZOLT_BENCH=OFF
build_player "$PWD" "$scratch/new-build" tools/SpeedGames.cpp "$scratch/new-games" -DZOLT_TESTS=OFF -DZOLT_BENCH=OFF

# Instructions per game inside PlayGames.
count() {
  local n=$((games / 5))
  valgrind --tool=callgrind --callgrind-out-file="$scratch/cg.out" --toggle-collect='*PlayGames*' \
    "$1" "$2" "$3" "$n" >/dev/null 2>"$scratch/cg.log"
  local total
  total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$scratch/cg.out")
  echo $((total / n))
}

# Games per second of one run.
rate() {
  local start end
  start=$(date +%s%N)
  "$1" "$2" "$3" "$games"
  end=$(date +%s%N)
  echo $((games * 1000000000 / (end - start)))
}

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

printf '%-6s %-8s %14s %14s %7s %10s %10s %7s\n' arena pairing "instr $rev" "instr tree" ratio "games/s $rev" "games/s tree" ratio
for pairing in builtin randoms; do
  for arena in big mid small; do
    oldInstr=$(count "$scratch/old-games" "$arena" "$pairing")
    newInstr=$(count "$scratch/new-games" "$arena" "$pairing")
    : >"$scratch/old.rates"
    : >"$scratch/new.rates"
    for _ in $(seq "$runs"); do
      rate "$scratch/old-games" "$arena" "$pairing" >>"$scratch/old.rates"
      rate "$scratch/new-games" "$arena" "$pairing" >>"$scratch/new.rates"
    done
    oldRate=$(median <"$scratch/old.rates")
    newRate=$(median <"$scratch/new.rates")
    awk -v a="$arena" -v p="$pairing" -v oi="$oldInstr" -v ni="$newInstr" -v orate="$oldRate" -v nrate="$newRate" \
      'BEGIN {printf "%-6s %-8s %14d %14d %7.3f %10d %10d %7.3f\n", a, p, oi, ni, ni / oi, orate, nrate, nrate / orate}'
  done
done
