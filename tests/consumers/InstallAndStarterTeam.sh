#!/usr/bin/env bash
# Installs ZOLT into a fresh prefix, builds the starter team out of tree
# against that prefix only, and plays the module with the installed
# zolt-match and ZOLT against a built-in team.
# Arguments: ZOLT's build folder, the starter team project, a scratch folder.
set -euo pipefail
build=$1 starter=$2 scratch=$3
prefix=$scratch/prefix team=$scratch/starter-build
rm -rf "$prefix"
mkdir -p "$scratch"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"
for file in bin/ZOLT bin/zolt-match include/zolt/ZOLTInterface.h include/zolt/ZOLTTeamModule.h \
  lib/libzolt.a lib/cmake/ZOLT/ZOLTConfig.cmake lib/cmake/ZOLT/ZOLTConfigVersion.cmake \
  lib/cmake/ZOLT/ZOLTAddTeam.cmake lib/cmake/ZOLT/ZOLTTargets.cmake; do
  [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
# The prefix alone: no package registry, no other prefix.
cmake -S "$starter" -B "$team" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; exit 1; }
grep -q "ZOLT_DIR:PATH=$prefix/lib/cmake/ZOLT" "$team/CMakeCache.txt" ||
  { echo "ZOLT was not found in the prefix"; grep ZOLT_DIR "$team/CMakeCache.txt"; exit 1; }
cmake --build "$team" >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; exit 1; }
module=$team/walker.so

match=$("$prefix/bin/zolt-match" --white "$module" --black simple --games 4 --jobs 1 </dev/null)
echo "$match" | head -4
grep -q "^The XK Walkers  " <<<"$match" || { echo "zolt-match does not name the team"; exit 1; }
grep -q "^Failed games: 0" <<<"$match"

game=$("$prefix/bin/ZOLT" --no-window --refresh 0 --white "$module" --black weighted </dev/null)
echo "$game" | tail -4
grep -q "^TURN 30$" <<<"$game"
grep -q "The XK Walkers (WHITE) " <<<"$game" || { echo "ZOLT does not name the team"; exit 1; }
echo "installed, built the starter team from the prefix, played it with zolt-match and ZOLT"
