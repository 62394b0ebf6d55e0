#!/usr/bin/env bash
# Builds the README's FetchContent snippet word for word, offline: the
# snippet is cut out of the README as the whole CMakeLists.txt of a project,
# beside the two files it names (the add_subdirectory consumer's program as
# main.cpp, the starter team's XKWalker.cpp), and FetchContent takes the
# source tree in place of the repository. Then the program plays a game and
# the ZOLT program built alongside plays the team module. The build type is
# Debug, the project's choice: ZOLT's targets get its flags, not their own
# optimisation.
# Arguments: the ZOLT source tree, the program, the team's source, a scratch folder.
set -euo pipefail
source=$1 program=$2 team=$3 scratch=$4
project=$scratch/project build=$scratch/build
mkdir -p "$project"
# Files are replaced only when they differ, so that a later run rebuilds only what changed.
update() { cmp -s "$1" "$2" || cp "$1" "$2"; }
# The one cmake block of the README that calls FetchContent_MakeAvailable.
awk '/^```cmake$/ { block = ""; inside = 1; next }
     inside && /^```$/ { inside = 0; if (block ~ /FetchContent_MakeAvailable/) { printf "%s", block; found++ }; next }
     inside { block = block $0 "\n" }
     END { exit found == 1 ? 0 : 1 }' "$source/README.md" >"$scratch/snippet.cmake" ||
  { echo "the README has not exactly one FetchContent snippet"; exit 1; }
update "$scratch/snippet.cmake" "$project/CMakeLists.txt"
update "$program" "$project/main.cpp"
update "$team" "$project/XKWalker.cpp"

cmake -S "$project" -B "$build" -DFETCHCONTENT_SOURCE_DIR_ZOLT="$source" -DFETCHCONTENT_FULLY_DISCONNECTED=ON \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; exit 1; }
engine=$(grep -F -- "-c $source/engine/ZOLTMoves.cpp\"" "$build/compile_commands.json") ||
  { echo "ZOLT's engine is not part of the build"; exit 1; }
if grep -q -- " -O" <<<"$engine"; then echo "a Debug build of the project optimises ZOLT: $engine"; exit 1; fi
cmake --build "$build" -j 2 --target my-games walker ZOLT >"$scratch/build.log" 2>&1 ||
  { tail -50 "$scratch/build.log"; exit 1; }

output=$("$build/my-games" </dev/null)
echo "$output" | tail -3
grep -q "These points are scored by:" <<<"$output"
grep -q "consumer played a game" <<<"$output"

game=$("$build/_deps/zolt-build/ZOLT" --no-window --refresh 0 --white "$build/walker.so" --black simple </dev/null)
echo "$game" | tail -2
grep -q "^TURN 30$" <<<"$game"
grep -q "The XK Walkers (WHITE) " <<<"$game" || { echo "ZOLT does not name the team"; exit 1; }
echo "the README's FetchContent snippet: built offline, played the program and the team module"
