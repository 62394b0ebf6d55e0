#!/usr/bin/env bash
# A consumer project takes the source tree in with add_subdirectory, builds
# ZOLT::zolt and a program of its own, and plays a game.
# Arguments: the ZOLT source tree, the consumer project, its build folder.
set -euo pipefail
source=$1 project=$2 build=$3
cmake -S "$project" -B "$build" -DZOLT_SOURCE="$source" -DCMAKE_BUILD_TYPE=Debug >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j 2 --target consumer >"$build.build.log" 2>&1 || { tail -50 "$build.build.log"; exit 1; }
output=$("$build/consumer" </dev/null)
echo "$output" | tail -3
grep -q "These points are scored by:" <<<"$output"
grep -q "consumer played a game" <<<"$output"
echo "add_subdirectory consumer: built and played"
