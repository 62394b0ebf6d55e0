#!/usr/bin/env bash
# Instructions per game, counted by valgrind's callgrind: each benchmark of
# zolt_bench plays a fixed number of games (the headline ones with gameNbr
# 1..N, the replays the arena's own game N times); only what runs inside its
# PlayOneGame (the checked entry PlayZOLT and all below it) is counted, and
# the sum is divided by N.
#
#     tools/instructions.sh [GAMES [FILTER]]       e.g. tools/instructions.sh 200 Builtin
#
# GAMES defaults to 100 and FILTER (a part of the benchmark names) to every
# benchmark. The build is build/ (RelWithDebInfo), made when missing; BENCH=path
# measures another zolt_bench.
set -euo pipefail
cd "$(dirname "$0")/.."
games=${1:-100}
filter=${2:-}
command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install valgrind)" >&2; exit 1; }
bench=${BENCH:-build/zolt_bench}
if [ -z "${BENCH:-}" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$(nproc)" --target zolt_bench >/dev/null
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-28s %8s %16s\n' benchmark games instructions/game
for name in $("$bench" --benchmark_list_tests=true | grep -- "$filter"); do
  valgrind --tool=callgrind --callgrind-out-file="$out/$name.out" \
    --toggle-collect='*PlayOneGame*' \
    "$bench" --games="$games" --benchmark_filter="^$name(/|\$)" >/dev/null 2>"$out/$name.log"
  total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out/$name.out")
  printf '%-28s %8d %16d\n' "$name" "$games" $((total / games))
done
