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

# Builds the library of the tree at $1 in $2 (configured with the options
# that follow $3) and the game player against it as $3.
build() {
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${@:4}" >/dev/null
  cmake --build "$2" -j "$(nproc)" --target zolt >/dev/null
  local includes=()
  for dir in support support/internal interface interface/internal engine display teams modules protocol \
    isolation process replay app; do includes+=("-I$1/$dir"); done
  # The library is one archive or, since the layers, one a layer (libzolt_*.a),
  # since the folders each in its folder of the build tree.
  # -flto: the library may hold link-time objects.
  g++ -std=c++17 -O2 -flto=auto -ffp-contract=off "${includes[@]}" "$scratch/SameTranscripts.cpp" \
    -Wl,--start-group $(find "$2" -name "libzolt*.a" -not -path "*/tests/*") -Wl,--end-group $(pkg-config --libs sdl2 2>/dev/null || true) -lpthread -o "$3"
}

build "$scratch/old" "$scratch/old/build" "$scratch/old-games" -DZOLT_TESTS=OFF -DZOLT_BENCH=OFF
build "$PWD" "$scratch/new-build" "$scratch/new-games" -DZOLT_TESTS=OFF -DZOLT_BENCH=OFF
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
