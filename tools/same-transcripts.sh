#!/usr/bin/env bash
# Checks that a change leaves every game as it was: plays the same varied
# games (tools/SameTranscripts.cpp) with the library of revision REV and with
# the work tree's, and compares the two console transcripts byte for byte.
# Meant for changes that must not alter any game, such as speed work.
#
#     tools/same-transcripts.sh [REV [GAMES]]      (defaults: main, 1100)
#
# REV is taken with git archive into a scratch folder and built there; the
# work tree's library is built afresh in another (RelWithDebInfo), so that
# nothing left in a build folder from an older layout is linked. Exit status
# 0: the same.
set -euo pipefail
cd "$(dirname "$0")/.."
rev=${1:-main}
games=${2:-1100}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/old"
git archive "$rev" | tar -x -C "$scratch/old"
cp tools/SameTranscripts.cpp "$scratch/"

source tools/build-player.sh

build_player "$scratch/old" "$scratch/old/build" "$scratch/SameTranscripts.cpp" "$scratch/old-games" -DZOLT_TESTS=OFF -DZOLT_BENCH=OFF
build_player "$PWD" "$scratch/new-build" "$scratch/SameTranscripts.cpp" "$scratch/new-games" -DZOLT_TESTS=OFF -DZOLT_BENCH=OFF
"$scratch/old-games" "$games" >"$scratch/old.txt"
"$scratch/new-games" "$games" >"$scratch/new.txt"
if cmp -s "$scratch/old.txt" "$scratch/new.txt"; then
  echo "$games games, $(wc -c <"$scratch/new.txt") bytes of transcript: the same with $rev and the work tree."
  exit 0
fi
line=$(cmp "$scratch/old.txt" "$scratch/new.txt" | sed -n 's/.* line \([0-9]*\)$/\1/p')
echo "The transcripts differ from line $line on, in $(head -n "$line" "$scratch/new.txt" | grep '^=== game' | tail -1):"
diff "$scratch/old.txt" "$scratch/new.txt" | head -20
exit 1
