#!/usr/bin/env bash
# A consumer project takes the source tree in with add_subdirectory, builds
# ZOLT::zolt and a program of its own, and plays a game. It sets no build
# type: ZOLT's own files are compiled with optimisation all the same, the
# project's own file with the project's flags, and the project's
# CMAKE_BUILD_TYPE stays empty.
# Arguments: the ZOLT source tree, the consumer project, its build folder.
set -euo pipefail
source=$1 project=$2 build=$3
cmake -S "$project" -B "$build" -DZOLT_SOURCE="$source" -DCMAKE_BUILD_TYPE= -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
grep -qx "CMAKE_BUILD_TYPE:STRING=" "$build/CMakeCache.txt" ||
  { echo "the project's build type was changed:"; grep "^CMAKE_BUILD_TYPE" "$build/CMakeCache.txt"; exit 1; }
# The compile command of one file, from compile_commands.json.
compile_command() { grep -F -- "-c $1\"" "$build/compile_commands.json" || { echo "no compile command for $1"; exit 1; }; }
engine=$(compile_command "$source/engine/ZOLTMoves.cpp")
grep -q -- " -O2 " <<<"$engine" || { echo "the engine is compiled without optimisation: $engine"; exit 1; }
own=$(compile_command "$project/Consumer.cpp")
if grep -q -- " -O" <<<"$own"; then echo "the project's own file got ZOLT's optimisation: $own"; exit 1; fi
cmake --build "$build" -j 2 --target consumer >"$build.build.log" 2>&1 || { tail -50 "$build.build.log"; exit 1; }
output=$("$build/consumer" </dev/null)
echo "$output" | tail -3
grep -q "These points are scored by:" <<<"$output"
grep -q "consumer played a game" <<<"$output"
echo "add_subdirectory consumer without a build type: ZOLT optimised, built and played"
